// Prints the DCT tables as constants, from the formulas of
// transform/dct_formula.h evaluated on this machine: the transform's own
// (transform/dct_tables.cc), or with the argument "named" the tables no
// stage reads (extra/dct_named_tables.cc):
//   c++ -std=c++17 -O2 -ffp-contract=off -Isrc tools/make_dct_tables.cc -o make_dct_tables
//   ./make_dct_tables > src/transform/dct_tables.cc
//   ./make_dct_tables named > src/extra/dct_named_tables.cc
// (or the CMake target zqtx_make_dct_tables). The test DctTables compares the
// constants with the formulas wherever the suite runs.
#include <cstdio>
#include <cstring>

#include "transform/dct_formula.h"

namespace {

void PrintInts(const char *decl, const int32_t *v, int n, int per_line) {
  std::printf("%s = {\n", decl);
  for (int i = 0; i < n; i++)
    std::printf("%s%d,%s", i % per_line ? " " : "    ", v[i], i % per_line == per_line - 1 ? "\n" : "");
  std::printf("};\n\n");
}

void PrintFloats(const char *decl, const float *v, int n) {
  std::printf("%s = {\n", decl);
  // Nine significant digits name every float exactly.
  for (int i = 0; i < n; i++) {
    char num[32];
    std::snprintf(num, sizeof num, "%.9g", double(v[i]));
    bool plain = !std::strpbrk(num, ".e");  // "1" must read "1.0f", not "1f"
    std::printf("%s%s%sf,%s", i % 4 ? " " : "    ", num, plain ? ".0" : "", i % 4 == 3 ? "\n" : "");
  }
  std::printf("};\n\n");
}

}  // namespace

int main(int argc, char **argv) {
  static DCT_FormulaTables t;
  DCT_ComputeFormulaTables(&t);
  if (argc > 1 && std::strcmp(argv[1], "named") == 0) {
    std::printf(
        "// The DCT tables that no stage of the codec reads, printed by\n"
        "// tools/make_dct_tables.cc from the formulas of transform/dct_formula.h.\n"
        "// Do not edit by hand.\n"
        "#include \"extra/dct_routines.h\"\n\n");
    PrintFloats("const float dct_c[64]", t.c, 64);
    PrintFloats("const float dct_cv[64]", t.cv, 64);
    PrintInts("const int32_t dct_cvi[64]", t.cvi, 64, 8);
    return 0;
  }
  std::printf(
      "// The DCT tables, printed by tools/make_dct_tables.cc from the formulas of\n"
      "// transform/dct_formula.h: constants, so that every platform transforms with\n"
      "// the same integers whatever its std::cos. Do not edit by hand.\n"
      "#include \"transform/dct.h\"\n\n");
  PrintInts("const int32_t dct_ci[64]", t.ci, 64, 8);
  PrintInts("// Entry p*64+k: output position p, sample k.\nconst int32_t dct_cvi2[4096]", t.cvi2,
            4096, 8);
  PrintInts("// Entry k*64+p: output sample k, position p.\nconst int32_t dct_icvi2[4096]", t.icvi2,
            4096, 8);
  return 0;
}
