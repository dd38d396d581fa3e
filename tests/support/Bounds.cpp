/*
 * Takes the factor that stretches test waits from ManualScheduler, unchanged.
 */
#include "support/Bounds.h"

#include "base/ManualScheduler.h"

namespace nalvo::test {

double boundScale() { return ManualScheduler::boundScale(); }

}  // namespace nalvo::test
