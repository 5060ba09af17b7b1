// The DCT tables are constants; here they are recomputed from their formulas
// with this machine's std::cos and compared entry by entry. The integer
// tables must also keep their distance from every rounding boundary, which
// is what makes the formulas give the same integers on any platform whose
// cosine is off by an ulp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "extra/dct_routines.h"
#include "transform/dct.h"
#include "transform/dct_formula.h"

namespace {

const DCT_FormulaTables &Formula() {
  static DCT_FormulaTables t;
  static bool built = (DCT_ComputeFormulaTables(&t), true);
  (void)built;
  return t;
}

// The entries of have that differ from want, by their bytes.
template <typename T>
void ExpectSame(const char *name, const T *have, const T *want, int n) {
  int count = 0, first = -1;
  for (int i = 0; i < n; i++)
    if (std::memcmp(&have[i], &want[i], sizeof(T)) != 0 && !count++) first = i;
  EXPECT_EQ(count, 0) << name << " differs from its formula, first at entry " << first << ": "
                      << have[first < 0 ? 0 : first] << " for " << want[first < 0 ? 0 : first];
}

TEST(DctTables, ConstantsEqualTheFormulasOnThisMachine) {
  const DCT_FormulaTables &f = Formula();
  ExpectSame("dct_c", dct_c, f.c, 64);
  ExpectSame("dct_ci", dct_ci, f.ci, 64);
  ExpectSame("dct_cv", dct_cv, f.cv, 64);
  ExpectSame("dct_cvi", dct_cvi, f.cvi, 64);
  ExpectSame("dct_cvi2", dct_cvi2, f.cvi2, 4096);
  ExpectSame("dct_icvi2", dct_icvi2, f.icvi2, 4096);
}

TEST(DctTables, ScaledValuesStayClearOfRoundingBoundaries) {
  // R(x) = trunc(x + 0.5) changes where x + 0.5 crosses an integer.
  const DCT_FormulaTables &f = Formula();
  double closest = 1;
  int where = -1;
  for (int p = 0; p < 64; p++) {
    for (int k = 0; k < 64; k++) {
      for (double x : {DCT_FormulaForward(p, k), DCT_FormulaInverse(f.c, p, k)}) {
        double y = x + 0.5, d = std::fabs(y - std::nearbyint(y));
        if (d < closest) closest = d, where = p * 64 + k;
      }
    }
  }
  EXPECT_GE(closest, 0.02) << "entry " << where;
}

}  // namespace
