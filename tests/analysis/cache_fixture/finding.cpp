// A unit with one finding (bugprone-integer-division): the analysis must
// report it on every run, the cache never hides it.
double finding_ratio(int numerator, int denominator);

double finding_ratio(int numerator, int denominator) {
  return numerator / denominator;
}
