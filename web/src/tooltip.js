// Places a tooltip beside a point of its container: below right of it where
// it fits, else flipped to the left or above, and never out of the
// container or the window (a low note's tooltip would cover the next section).

const GAP_PX = 14;

export function placeTooltip(tooltip, container, x, y) {
  const width = tooltip.offsetWidth;
  const height = tooltip.offsetHeight;
  const box = container.getBoundingClientRect();
  const right = Math.min(container.clientWidth, window.innerWidth - box.left);
  const bottom = Math.min(container.clientHeight, window.innerHeight - box.top);
  let left = x + GAP_PX;
  if (left + width > right) left = x - GAP_PX - width;
  let top = y + GAP_PX;
  if (top + height > bottom) top = y - GAP_PX - height;
  tooltip.style.left = `${Math.max(0, Math.min(left, container.clientWidth - width))}px`;
  tooltip.style.top = `${Math.max(0, Math.min(top, container.clientHeight - height))}px`;
}
