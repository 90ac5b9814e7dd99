// A header that the cache test edits, to see its unit analysed again.
#pragma once

int clean_twice(int value);
