/*
 * Exercises a small float matrix library along with the inversion, least-squares affine fitting
 * and 2D line geometry built on it. Small helpers turn textbook rows or x,y pairs into
 * column-stored matrices, which the tests pass to the library and compare with results worked out
 * by hand. Passing null as the output makes a function allocate its result, which the test then
 * has to delete, while passing an existing object gets that same pointer back. Numerical failure
 * shows in an optional status argument and zeroed results rather than in a crash. The
 * out-of-memory tests share a global allocation-failure setting, which has to go back to -1 before
 * anything else allocates.
 */
#include "math/kel_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

// Elements are stored column after column, so (r, c) sits at c * Rows + r. In a 2 x 3 matrix
// element (1, 2) is at 2 * 2 + 1 = 5. Nothing checks the indices.
float Get(const KelMath_Matrix* m, int r, int c) { return m->Data[c * m->Rows + r]; }
void Set(KelMath_Matrix* m, int r, int c, float v) { m->Data[c * m->Rows + r] = v; }

// Builds a matrix from rows written as in a textbook.
KelMath_Matrix* FromRows(std::initializer_list<std::initializer_list<float>> rows) {
  // The first row fixes the column count, so there must be at least one row. A longer later row
  // would write outside its own matrix row, while a shorter one leaves the zeros from creation.
  int r_count = static_cast<int>(rows.size());
  int c_count = static_cast<int>(rows.begin()->size());
  // The result is used without a null check, so matrices have to be built while allocation failure
  // is switched off.
  KelMath_Matrix* m = kelmath_MatrixCreate(r_count, c_count);
  int r = 0;
  for (const auto& row : rows) {
    int c = 0;
    for (float v : row) Set(m, r, c++, v);
    ++r;
  }
  return m;
}

// Each point becomes one column, with x in row 0 and y in row 1, so n points give a 2 x n matrix.
// The creation call takes the point count first and the dimension second, the reverse of the
// rows-then-columns order of kelmath_MatrixCreate.
KelMath_Matrix* Points(std::initializer_list<std::pair<float, float>> pts) {
  KelMath_Matrix* m = kelmath_PolyPointCreate(static_cast<int>(pts.size()), 2);
  int k = 0;
  for (auto [x, y] : pts) {
    Set(m, 0, k, x);
    Set(m, 1, k, y);
    ++k;
  }
  return m;
}

// A single point is a 2 x 1 matrix, the shape the line functions take.
KelMath_Matrix* Point(float x, float y) { return Points({{x, y}}); }

TEST(KelMathMatrix, CreateIsZeroAndStoredByColumns) {
  KelMath_Matrix* m = kelmath_MatrixCreate(2, 3);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Rows, 2);
  EXPECT_EQ(m->Columns, 3);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(m->Data[i], 0.0f);
  // Element (1, 2) is the sixth: picking column 2 with a product returns it last.
  m->Data[5] = 7.0f;
  // Index 4 is element (0, 2), directly above element (1, 2) in the same column.
  m->Data[4] = 3.0f;
  KelMath_Matrix* pick = kelmath_VectorCreate(3);
  // The other two entries stay 0 from creation, so the product is exactly column 2 of m.
  pick->Data[2] = 1.0f;
  KelMath_Matrix* column = kelmath_VectorMultiplyMatrix(m, pick, nullptr);
  EXPECT_EQ(Get(column, 0, 0), 3.0f);
  EXPECT_EQ(Get(column, 1, 0), 7.0f);
  kelmath_MatrixDelete(m);
  kelmath_VectorDelete(pick);
  kelmath_VectorDelete(column);
}

TEST(KelMathMatrix, CreateRefusesNegativeAndUnaddressableSizes) {
  EXPECT_EQ(kelmath_MatrixCreate(-1, 2), nullptr);
  // The element count of 4.9e9 does not fit in 32 bits. Reduced modulo 2^32 it would be 605032704,
  // a plausible positive size, so the limit has to be tested before the product can wrap.
  EXPECT_EQ(kelmath_MatrixCreate(70000, 70000), nullptr);  // > 4 GiB of floats
}

// The destination keeps its own size: the overlapping top-left part is copied, extra destination
// elements become 0 and source elements that do not fit are dropped.
TEST(KelMathMatrix, CopyIntoLargerAndSmallerDestinations) {
  KelMath_Matrix* small = FromRows({{1, 2}, {3, 4}});
  KelMath_Matrix* big = FromRows({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
  ASSERT_EQ(kelmath_MatrixCopy(small, big), big);
  const float expect_big[3][3] = {{1, 2, 0}, {3, 4, 0}, {0, 0, 0}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(Get(big, r, c), expect_big[r][c]) << r << "," << c;

  KelMath_Matrix* source = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The returned pointer is small itself, so into_small must not be deleted separately.
  KelMath_Matrix* into_small = kelmath_MatrixCopy(source, small);
  EXPECT_EQ(into_small, small);
  EXPECT_EQ(small->Rows, 2);
  const float expect_small[2][2] = {{1, 2}, {4, 5}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(Get(small, r, c), expect_small[r][c]);

  KelMath_Matrix* fresh = kelmath_MatrixCopy(source, nullptr);
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->Data, source->Data);
  EXPECT_EQ(fresh->Rows, 3);
  EXPECT_EQ(fresh->Columns, 3);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(fresh->Data[i], source->Data[i]);
  for (KelMath_Matrix* m : {small, big, source, fresh}) kelmath_MatrixDelete(m);
}

TEST(KelMathMatrix, ProductWithNullOutputAndExistingOutput) {
  KelMath_Matrix* a = FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 10}});
  KelMath_Matrix* v = FromRows({{1}, {-1}, {2}});
  // Row 0 gives 1 - 2 + 6 = 5, row 1 gives 4 - 5 + 12 = 11 and row 2 gives 7 - 8 + 20 = 19.
  KelMath_Matrix* out = kelmath_VectorMultiplyMatrix(a, v, nullptr);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->Rows, 3);
  EXPECT_EQ(out->Columns, 1);
  EXPECT_EQ(Get(out, 0, 0), 5.0f);
  EXPECT_EQ(Get(out, 1, 0), 11.0f);
  EXPECT_EQ(Get(out, 2, 0), 19.0f);

  KelMath_Matrix* b = FromRows({{1, 0}, {0, 1}, {1, 1}});
  // If the sums started from the old contents, element (0, 0) would come out as -5 + 1 + 3 = -1
  // instead of 4.
  KelMath_Matrix* c = FromRows({{-5, -5}, {-5, -5}, {-5, -5}});  // overwritten, not added to
  EXPECT_EQ(kelmath_MatrixMultiply(a, b, c), c);
  const float expect[3][2] = {{4, 5}, {10, 11}, {17, 18}};
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 2; ++k) EXPECT_EQ(Get(c, r, k), expect[r][k]);
  for (KelMath_Matrix* m : {a, v, out, b, c}) kelmath_MatrixDelete(m);
}

// Neighbouring floats near 1e8 are 8 apart, so adding 1 changes nothing and the sum ends at 0.
// Accumulating in double or reordering the terms would give 1 and change results that depend on
// float rounding.
TEST(KelMathMatrix, ProductSumsInFloatInOrder) {
  // 1e8 + 1 - 1e8 is 0 in float when summed left to right, 1 exactly otherwise.
  KelMath_Matrix* a = FromRows({{1e8f, 1.0f, -1e8f}});
  KelMath_Matrix* b = FromRows({{1}, {1}, {1}});
  KelMath_Matrix* c = kelmath_MatrixMultiply(a, b, nullptr);
  EXPECT_EQ(Get(c, 0, 0), 0.0f);
  for (KelMath_Matrix* m : {a, b, c}) kelmath_MatrixDelete(m);
}

TEST(KelMathInvert, TwoByTwoExample) {
  KelMath_Matrix* a = FromRows({{4, 7}, {2, 6}});
  kel_boolean ok = 0;
  KelMath_Matrix* inv = kelmath_MatrixInvert(a, nullptr, &ok);
  ASSERT_NE(inv, nullptr);
  EXPECT_EQ(ok, 1);
  // The determinant is 4 * 6 - 7 * 2 = 10, so the inverse is {{6, -7}, {-2, 4}} divided by 10. The
  // comparison needs a tolerance because these decimals have no exact float form.
  const float expect[2][2] = {{0.6f, -0.7f}, {-0.2f, 0.4f}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(Get(inv, r, c), expect[r][c], 1e-6f);
  EXPECT_EQ(Get(a, 0, 1), 7.0f);  // the input is left alone
  kelmath_MatrixDelete(a);
  kelmath_MatrixDelete(inv);
}

TEST(KelMathInvert, ProductWithInverseIsIdentity) {
  // Zeros on the diagonal, wide scale differences and a 4 x 4 that needs row swaps.
  std::vector<KelMath_Matrix*> cases = {
      FromRows({{0, 1}, {1, 0}}),
      FromRows({{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}),
      FromRows({{1e-3f, 5, 2}, {300, 1, 0}, {7, 0, 1e3f}}),
      FromRows({{0, 2, 1, 4}, {1, 0, 3, 0}, {5, 1, 0, 2}, {0, 3, 1, 0}}),
  };
  for (KelMath_Matrix* a : cases) {
    kel_boolean ok = 0;
    KelMath_Matrix* inv = kelmath_MatrixInvert(a, nullptr, &ok);
    EXPECT_EQ(ok, 1);
    // Multiplying back tests the inverse without a table of expected values. It also shows that a
    // still holds its original elements after the inversion.
    KelMath_Matrix* prod = kelmath_MatrixMultiply(a, inv, nullptr);
    for (int r = 0; r < a->Rows; ++r)
      for (int c = 0; c < a->Rows; ++c)
        EXPECT_NEAR(Get(prod, r, c), r == c ? 1.0f : 0.0f, 1e-4f)
            << a->Rows << ": " << r << "," << c;
    for (KelMath_Matrix* m : {a, inv, prod}) kelmath_MatrixDelete(m);
  }
}

TEST(KelMathInvert, ScaledTieGoesToTheLaterRow) {
  // Row scales 1 and 1/2: column 0 scores 1 * 1 and 1/2 * 2, a tie.
  KelMath_Matrix* w = FromRows({{1, 0}, {2, 1}});
  // Starting at -1, which is no valid row index, makes an entry that was never written stand out.
  std::int32_t pivot[2] = {-1, -1};
  float sign = 0;
  // The decomposition works in place: w ends up with U on and above the diagonal and the
  // multipliers of L below it. A caller that still needs the matrix has to pass a copy.
  ASSERT_EQ(LuDecompose(w, pivot, &sign), 1);
  // pivot[k] names the row exchanged with row k at step k. Step 0 swaps rows 0 and 1, and step 1
  // keeps row 1 where it is.
  EXPECT_EQ(pivot[0], 1);
  EXPECT_EQ(pivot[1], 1);
  // The sign changes with a row exchange, and here there is exactly one.
  EXPECT_EQ(sign, -1.0f);
  // After the swap: U = [[2, 1], [0, -0.5]], L(1, 0) = 0.5.
  EXPECT_EQ(Get(w, 0, 0), 2.0f);
  EXPECT_EQ(Get(w, 0, 1), 1.0f);
  // With {2, 1} moved to the top, the multiplier is 1 / 2 = 0.5 and the last pivot is 0 - 0.5 * 1
  // = -0.5.
  EXPECT_EQ(Get(w, 1, 0), 0.5f);
  EXPECT_EQ(Get(w, 1, 1), -0.5f);
  kelmath_MatrixDelete(w);

  KelMath_Matrix* a = FromRows({{1, 0}, {2, 1}});
  KelMath_Matrix* inv = kelmath_MatrixInvert(a, nullptr);
  const float expect[2][2] = {{1, 0}, {-2, 1}};
  // The factors are small powers of two and divide exactly, so the elements can be compared
  // without a tolerance.
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(Get(inv, r, c), expect[r][c]);
  kelmath_MatrixDelete(a);
  kelmath_MatrixDelete(inv);
}

// A pivot that comes out as zero is replaced by 1e-20, so its reciprocal of about 1e20 ends up in
// the result. For {{1, 2}, {2, 4}} the swap puts {2, 4} on top and the second pivot is 2 - 0.5 * 4
// = 0.
TEST(KelMathInvert, SingularWithoutZeroRowGivesHugeElementsAndCarriesOn) {
  std::vector<KelMath_Matrix*> cases = {
      FromRows({{1, 2}, {2, 4}}),
      FromRows({{1, 0}, {3, 0}}),  // a zero column, no zero row
      FromRows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}),
  };
  for (KelMath_Matrix* a : cases) {
    kel_boolean ok = 0;
    KelMath_Matrix* inv = kelmath_MatrixInvert(a, nullptr, &ok);
    ASSERT_NE(inv, nullptr);
    // A status of 1 therefore does not prove that the matrix was regular. A caller who needs to
    // know has to look at the size of the elements or at the input.
    EXPECT_EQ(ok, 1);
    float largest = 0;
    for (int i = 0; i < inv->Rows * inv->Columns; ++i) {
      EXPECT_TRUE(std::isfinite(inv->Data[i]));
      largest = std::fmax(largest, std::fabs(inv->Data[i]));
    }
    // The bounds leave two powers of ten on either side of 1e20, since the other factors scale the
    // reciprocal.
    EXPECT_GT(largest, 1e18f);
    EXPECT_LT(largest, 1e22f);
    kelmath_MatrixDelete(a);
    kelmath_MatrixDelete(inv);
  }
}

TEST(KelMathInvert, RowOfZerosIsReportedAndGivesZeros) {
  // A row of zeros has no largest element to derive a row scale from, which sets this case apart
  // from the singular matrices that carry on with a tiny pivot.
  KelMath_Matrix* a = FromRows({{1, 2, 3}, {0, 0, 0}, {4, 5, 7}});
  KelMath_Matrix* b = FromRows({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
  // Starting from 1 shows that the failure is really written to the status.
  kel_boolean ok = 1;
  EXPECT_EQ(kelmath_MatrixInvert(a, b, &ok), b);
  EXPECT_EQ(ok, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(b->Data[i], 0.0f);
  // Without a status argument the call still returns normally.
  KelMath_Matrix* c = kelmath_MatrixInvert(a, nullptr);
  ASSERT_NE(c, nullptr);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c->Data[i], 0.0f);
  for (KelMath_Matrix* m : {a, b, c}) kelmath_MatrixDelete(m);
}

TEST(KelMathInvert, OutOfMemoryIsReportedNotFatal) {
  KelMath_Matrix* a = FromRows({{4, 7}, {2, 6}});
  KelMath_Matrix* b = kelmath_MatrixCreate(2, 2);
  // Fail the work copy, the column vector, the pivots or the scale array in turn.
  for (int successes = 0; successes < 8; ++successes) {
    // The argument is how many more allocations may succeed before they start to fail, and -1
    // turns the failures off. Raising it step by step moves the failure to a later allocation
    // inside the inversion, until the call has enough of them.
    vx::mem::SetAllocationFailureAfter(successes);
    kel_boolean ok = 7;
    KelMath_Matrix* r = kelmath_MatrixInvert(a, b, &ok);
    vx::mem::SetAllocationFailureAfter(-1);
    // The caller's matrix comes back even when the work storage could not be allocated, so the
    // pointer alone says nothing about success.
    EXPECT_EQ(r, b);
    if (ok) {
      EXPECT_NEAR(Get(b, 0, 0), 0.6f, 1e-6f);
    } else {
      EXPECT_EQ(ok, 0);
      for (int i = 0; i < 4; ++i) EXPECT_EQ(b->Data[i], 0.0f) << successes;
    }
  }
  vx::mem::SetAllocationFailureAfter(0);
  // With no output matrix supplied and no allocation allowed, there is nothing to return but null.
  // Leaving out the status argument must be harmless here too.
  EXPECT_EQ(kelmath_MatrixInvert(a, nullptr), nullptr);
  vx::mem::SetAllocationFailureAfter(-1);
  kelmath_MatrixDelete(a);
  kelmath_MatrixDelete(b);
}

// ---- Affine fit and point sets ----

TEST(KelMathAffTrans, FitOfSquareOntoScaledShiftedSquare) {
  // The fit maps x to y as Linear * x + Translation. Moving 10 to the right in the source moves
  // the target from 5 to 25, a factor of 20 / 10 = 2, and the source origin lands on (5, 7), which
  // is the translation.
  KelMath_Matrix* x = Points({{0, 0}, {10, 0}, {0, 10}, {10, 10}});
  KelMath_Matrix* y = Points({{5, 7}, {25, 7}, {5, 27}, {25, 27}});
  kel_boolean ok = 0;
  KelMath_AffTrans* t = kelmath_AffTransLSqFit(x, y, &ok);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(t->InputDim, 2);
  EXPECT_EQ(t->OutputDim, 2);
  const float linear[2][2] = {{2, 0}, {0, 2}};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(Get(t->Linear, r, c), linear[r][c], 1e-5f);
  EXPECT_NEAR(t->Translation->Data[0], 5.0f, 1e-4f);
  EXPECT_NEAR(t->Translation->Data[1], 7.0f, 1e-4f);
  kelmath_AffTransDelete(t);
  kelmath_PolyPointDelete(x);
  kelmath_PolyPointDelete(y);
}

TEST(KelMathAffTrans, FitRecoversExactAffineMapsAndIsLeastSquares) {
  // The fixed seed gives the same sequence of maps on every run with a given standard library.
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> coef(-2.0f, 2.0f), shift(-50.0f, 50.0f);
  for (int trial = 0; trial < 20; ++trial) {
    // These four numbers are written row by row, so l[1] is element (0, 1), unlike the column
    // order of Linear->Data.
    const float l[4] = {coef(gen), coef(gen), coef(gen), coef(gen)};
    const float tr[2] = {shift(gen), shift(gen)};
    KelMath_Matrix* x = Points({{120, 80}, {140, 150}, {100, 260}, {20, 110}, {60, 60}});
    KelMath_Matrix* y = kelmath_PolyPointCreate(5, 2);
    for (int k = 0; k < 5; ++k) {
      float px = Get(x, 0, k), py = Get(x, 1, k);
      Set(y, 0, k, l[0] * px + l[1] * py + tr[0]);
      Set(y, 1, k, l[2] * px + l[3] * py + tr[1]);
    }
    KelMath_AffTrans* t = kelmath_AffTransLSqFit(x, y);
    EXPECT_NEAR(Get(t->Linear, 0, 0), l[0], 2e-3f);
    EXPECT_NEAR(Get(t->Linear, 0, 1), l[1], 2e-3f);
    EXPECT_NEAR(Get(t->Linear, 1, 0), l[2], 2e-3f);
    EXPECT_NEAR(Get(t->Linear, 1, 1), l[3], 2e-3f);
    // The translation gets a wider tolerance because a small error in a coefficient is multiplied
    // by coordinates of up to 260 before the translation makes up for it.
    EXPECT_NEAR(t->Translation->Data[0], tr[0], 0.3f);
    EXPECT_NEAR(t->Translation->Data[1], tr[1], 0.3f);
    kelmath_AffTransDelete(t);
    kelmath_PolyPointDelete(x);
    kelmath_PolyPointDelete(y);
  }
  // Targets no affine map reaches: y = 1.2 x + 0.7 is the least-squares line
  // through (0, 0.5), (1, 2.5), (2, 2.5), (3, 4.5).
  KelMath_Matrix* x1 = FromRows({{0, 1, 2, 3}});
  // The means are 1.5 and 2.5, the sum of products of deviations is 6 and the sum of squared x
  // deviations is 5. The slope is 6 / 5 = 1.2 and the offset 2.5 - 1.2 * 1.5 = 0.7. One-row
  // matrices also show that the fit is not tied to two dimensions.
  KelMath_Matrix* y1 = FromRows({{0.5f, 2.5f, 2.5f, 4.5f}});
  KelMath_AffTrans* t = kelmath_AffTransLSqFit(x1, y1);
  EXPECT_NEAR(Get(t->Linear, 0, 0), 1.2f, 1e-5f);
  EXPECT_NEAR(t->Translation->Data[0], 0.7f, 1e-5f);
  kelmath_AffTransDelete(t);
  for (KelMath_Matrix* m : {x1, y1}) kelmath_MatrixDelete(m);
}

TEST(KelMathAffTrans, FitToSelfIsIdentity) {
  KelMath_Matrix* x = Points({{412, 301}, {420, 355}, {380, 520}, {120, 330}});
  KelMath_AffTrans* t = kelmath_AffTransLSqFit(x, x);
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_NEAR(Get(t->Linear, r, c), r == c ? 1.0f : 0.0f, 1e-4f);
  EXPECT_NEAR(t->Translation->Data[0], 0.0f, 0.05f);
  EXPECT_NEAR(t->Translation->Data[1], 0.0f, 0.05f);
  kelmath_AffTransDelete(t);
  kelmath_PolyPointDelete(x);
}

TEST(KelMathAffTrans, FitWithZeroCoordinateEverywhereReportsFailure) {
  // Every x is 0: the normal matrix has a row of zeros.
  KelMath_Matrix* x = Points({{0, 1}, {0, 5}, {0, 9}, {0, 2}});
  KelMath_Matrix* y = Points({{3, 1}, {4, 5}, {5, 9}, {6, 2}});
  kel_boolean ok = 1;
  KelMath_AffTrans* t = kelmath_AffTransLSqFit(x, y, &ok);
  // A failed fit still returns a transform, filled with zeros, which the caller has to delete.
  // Applied unchecked it would send every point to the origin.
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ok, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t->Linear->Data[i], 0.0f);
  EXPECT_EQ(t->Translation->Data[0], 0.0f);
  EXPECT_EQ(t->Translation->Data[1], 0.0f);
  kelmath_AffTransDelete(t);

  // An empty point set contributes nothing to the normal matrix, so it ends in the same reported
  // failure.
  KelMath_Matrix* none = kelmath_PolyPointCreate(0, 2);
  t = kelmath_AffTransLSqFit(none, none, &ok);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(ok, 0);
  kelmath_AffTransDelete(t);
  for (KelMath_Matrix* m : {x, y, none}) kelmath_MatrixDelete(m);
}

TEST(KelMathAffTrans, CollinearSourcesAreNotDetectedByTheFit) {
  // The zero pivot becomes 1e-20 and the fit reports success with finite
  // coefficients; callers have to check the geometry themselves.
  const std::vector<KelMath_Matrix*> sources = {
      Points({{1, 1}, {2, 2}, {3, 3}, {4, 4}}),
      Points({{1, 2}, {3, 6}, {4, 8}, {7, 14}}),
      Points({{5, 5}, {5, 5}, {5, 5}, {5, 5}}),
  };
  KelMath_Matrix* y = Points({{3, 1}, {4, 5}, {5, 9}, {6, 2}});
  for (KelMath_Matrix* x : sources) {
    kel_boolean ok = 0;
    KelMath_AffTrans* t = kelmath_AffTransLSqFit(x, y, &ok);
    ASSERT_NE(t, nullptr);
    // No coordinate is 0 throughout, so the normal matrix has no row of zeros and the inversion
    // does not report it. These points lie on y = x, on y = 2x and on one single spot, and none of
    // them determines a plane map.
    EXPECT_EQ(ok, 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(t->Linear->Data[i]));
    kelmath_AffTransDelete(t);
    kelmath_MatrixDelete(x);
  }
  kelmath_MatrixDelete(y);
}

TEST(KelMathAffTrans, FitOutOfMemoryNeverLeaksOrCrashes) {
  KelMath_Matrix* x = Points({{0, 0}, {10, 0}, {0, 10}, {10, 10}});
  KelMath_Matrix* y = Points({{5, 7}, {25, 7}, {5, 27}, {25, 27}});
  bool succeeded = false;
  // The loop allows one more allocation each time and stops at the first successful fit. If 60
  // rounds were not enough, the check after the loop would fail.
  for (int successes = 0; successes < 60 && !succeeded; ++successes) {
    vx::mem::SetAllocationFailureAfter(successes);
    kel_boolean ok = 7;
    KelMath_AffTrans* t = kelmath_AffTransLSqFit(x, y, &ok);
    vx::mem::SetAllocationFailureAfter(-1);
    // Running out of memory may give null or a zeroed transform, depending on where it strikes.
    // The status is 0 in both cases, so a caller has to test the pointer before reading the
    // transform.
    if (t == nullptr) {
      EXPECT_EQ(ok, 0);
    } else if (ok == 1) {
      EXPECT_NEAR(t->Translation->Data[0], 5.0f, 1e-4f);
      succeeded = true;
    } else {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(t->Translation->Data[0], 0.0f);
    }
    // This also runs when t is null, so the delete function has to accept null.
    kelmath_AffTransDelete(t);
  }
  EXPECT_TRUE(succeeded);
  kelmath_MatrixDelete(x);
  kelmath_MatrixDelete(y);
}

TEST(KelMathAffTrans, TransformCopyAndNullOutput) {
  KelMath_AffTrans* t = kelmath_AffTransCreate(2, 2);
  // The rows of this matrix are {0, -1} and {1, 0}, a quarter turn.
  const float linear[4] = {0, 1, -1, 0};  // by columns: (x, y) -> (-y, x)
  for (int i = 0; i < 4; ++i) t->Linear->Data[i] = linear[i];
  t->Translation->Data[0] = 10;
  t->Translation->Data[1] = 20;
  KelMath_AffTrans* copy = kelmath_AffTransCopy(t, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->Linear, t->Linear);
  t->Translation->Data[0] = 999;  // the copy is independent

  KelMath_Matrix* p = Points({{1, 2}, {3, -4}, {0, 0}});
  // The copy is applied, not t, so its translation must still be (10, 20). Point (1, 2) turns into
  // (-2, 1) and shifts to (8, 21), and (3, -4) turns into (4, 3) and shifts to (14, 23).
  KelMath_Matrix* q = kelmath_PolyPointTransform(p, nullptr, copy);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->Rows, 2);
  EXPECT_EQ(q->Columns, 3);
  const float expect[3][2] = {{8, 21}, {14, 23}, {10, 20}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(Get(q, 0, k), expect[k][0]);
    EXPECT_EQ(Get(q, 1, k), expect[k][1]);
  }
  KelMath_AffTrans* into = kelmath_AffTransCreate(2, 2);
  EXPECT_EQ(kelmath_AffTransCopy(t, into), into);
  EXPECT_EQ(into->Translation->Data[0], 999.0f);
  // Index 2 is element (0, 1), so this would catch a copy that transposed the matrix.
  EXPECT_EQ(into->Linear->Data[2], -1.0f);
  kelmath_AffTransDelete(t);
  kelmath_AffTransDelete(copy);
  kelmath_AffTransDelete(into);
  kelmath_PolyPointDelete(p);
  kelmath_PolyPointDelete(q);
}

// ---- Lines ----

struct LineCase {
  float x1, y1, x2, y2;
  // The expected line is A x + B y + C = 0 with a normal (A, B) of length 1 and C not above 0. For
  // the points (3, 0) and (0, 4) this gives 0.8 * 3 - 2.4 = 0 and 0.6 * 4 - 2.4 = 0.
  float a, b, c;
};

TEST(KelMathLine, LinesThroughPointsNormalise) {
  const LineCase cases[] = {
      {0, 1, 1, 1, -0.0f, 1, -1},  // A is a negative zero
      {0, 0, 0, 1, 1, 0, 0},       // through the origin, B = 0 is not negative
      {0, 1, 0, 0, -1, 0, 0},      // ...so the reversed y axis keeps its sign
      {3, 0, 0, 4, 0.8f, 0.6f, -2.4f},
      {0, 4, 3, 0, 0.8f, 0.6f, -2.4f},  // reversed order, same line
      {1, 1, 3, 3, -0.70710677f, 0.70710677f, 0},
  };
  for (const LineCase& k : cases) {
    KelMath_Matrix* p1 = Point(k.x1, k.y1);
    KelMath_Matrix* p2 = Point(k.x2, k.y2);
    kel_boolean ok = 0;
    KelMath_Line* l = kelmath_LineFromPoints(p1, p2, nullptr, &ok);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(ok, 1);
    EXPECT_NEAR(l->A, k.a, 1e-6f) << k.x1 << "," << k.y1 << " " << k.x2 << "," << k.y2;
    EXPECT_NEAR(l->B, k.b, 1e-6f);
    EXPECT_NEAR(l->C, k.c, 1e-6f);
    // The tolerance check above treats -0 and 0 as equal, so the sign bit is compared separately
    // to pin down the negative zero.
    EXPECT_EQ(std::signbit(l->A), std::signbit(k.a));
    // C is the signed distance of the origin from a normalised line, so the origin never lies on
    // the positive side.
    EXPECT_LE(l->C, 0.0f);
    kelmath_LineDelete(l);
    kelmath_MatrixDelete(p1);
    kelmath_MatrixDelete(p2);
  }
}

TEST(KelMathLine, DistancePerpendicularAndAngle) {
  KelMath_Matrix* p1 = Point(0, 1);
  KelMath_Matrix* p2 = Point(1, 1);
  KelMath_Matrix* q = Point(5, 3);
  KelMath_Line* l = kelmath_LineFromPoints(p1, p2, nullptr);
  // The line is y = 1, stored as (0, 1, -1), so the point (5, 3) gives 3 - 1 = 2. The result is
  // signed and not an absolute distance.
  EXPECT_EQ(kelmath_PointDistanceToLine(q, l), 2.0f);
  KelMath_Matrix* origin = Point(0, 0);
  EXPECT_EQ(kelmath_PointDistanceToLine(origin, l), -1.0f);  // the origin is on the negative side

  // The perpendicular through (5, 3) is x = 5, or (1, 0, -5), again with C below 0. The point (7,
  // -40) is then 7 - 5 = 2 away, whatever its y.
  KelMath_Line* perp = kelmath_LinePerpFromLineAndPoint(l, q, nullptr);
  EXPECT_EQ(perp->A, 1.0f);
  EXPECT_EQ(perp->B, 0.0f);
  EXPECT_EQ(perp->C, -5.0f);
  KelMath_Matrix* r = Point(7, -40);
  EXPECT_EQ(kelmath_PointDistanceToLine(r, perp), 2.0f);
  EXPECT_FLOAT_EQ(kelmath_LineAngleWithLine(l, perp), 90.0f);

  // Unnormalised lines: the distance divides by the normal's length.
  KelMath_Line raw{0, 2, -2};  // y = 1
  // The raw value is 2 * 3 - 2 = 4, and dividing by the normal's length 2 gives 2.
  EXPECT_EQ(kelmath_PointDistanceToLine(q, &raw), 2.0f);
  KelMath_Line flipped{0, -1, 1};
  // This is also the line y = 1, but with its normal reversed. The angle is taken between the
  // normals, so the same geometric line can give 180 degrees instead of 0.
  EXPECT_FLOAT_EQ(kelmath_LineAngleWithLine(l, &flipped), 180.0f);

  KelMath_Line* copy = kelmath_LineCopy(l, nullptr);
  EXPECT_EQ(copy->C, l->C);
  // raw and flipped are local objects and must not be passed to the delete function.
  for (KelMath_Line* x : {l, perp, copy}) kelmath_LineDelete(x);
  for (KelMath_Matrix* m : {p1, p2, q, origin, r}) kelmath_MatrixDelete(m);
}

TEST(KelMathLine, AngleWithItselfIsZeroDespiteRounding) {
  // For about half of all unnormalised lines the computed cosine with itself
  // rounds above 1; without clamping acos would give NaN.
  std::mt19937 gen(1);
  std::uniform_real_distribution<float> u(-100.0f, 100.0f);
  for (int i = 0; i < 200; ++i) {
    KelMath_Line l{u(gen), u(gen), u(gen)};
    float angle = kelmath_LineAngleWithLine(&l, &l);
    ASSERT_FALSE(std::isnan(angle)) << l.A << " " << l.B;
    // The arccosine is very steep near 1: a cosine only 6e-8 too small already means about 0.02
    // degrees. An exact comparison with 0 would therefore be too strict for arbitrary lines.
    ASSERT_LT(angle, 0.05f);
    // Negating the coefficients turns the normal round, which takes the cosine to -1, where
    // rounding can leave the valid range at the other end.
    KelMath_Line opposite{-l.A, -l.B, -l.C};
    float straight = kelmath_LineAngleWithLine(&l, &opposite);
    ASSERT_FALSE(std::isnan(straight));
    ASSERT_GT(straight, 179.95f);
  }
  // This one's cosine with itself rounds to 1.0000000093.
  KelMath_Line l{-16.5956039f, 99.4369659f, 0};
  // Clamping brings this cosine to exactly 1, whose arccosine is exactly 0, so no tolerance is
  // needed.
  EXPECT_EQ(kelmath_LineAngleWithLine(&l, &l), 0.0f);
}

TEST(KelMathLine, LineThroughOnePointIsReportedNotNaN) {
  KelMath_Matrix* p = Point(4, 9);
  kel_boolean ok = 1;
  // Two equal points give A = B = 0, so there is no normal length to divide by. The call reports
  // this in ok and returns a line of zeros that still has to be deleted.
  KelMath_Line* l = kelmath_LineFromPoints(p, p, nullptr, &ok);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(l->A, 0.0f);
  EXPECT_EQ(l->B, 0.0f);
  EXPECT_EQ(l->C, 0.0f);
  EXPECT_EQ(kelmath_LineNormalize(l), 0);
  KelMath_Matrix* q = Point(1, 2);
  // Distance and angle have no status argument and return 0 for such a line. A caller cannot tell
  // that from a point on the line or from parallel lines, so the status has to be checked when the
  // line is made.
  EXPECT_EQ(kelmath_PointDistanceToLine(q, l), 0.0f);
  KelMath_Line good{0, 1, -1};
  EXPECT_EQ(kelmath_LineAngleWithLine(l, &good), 0.0f);
  // The failure carries over: a perpendicular derived from a line without a direction is reported
  // as failed too, yet the returned object holds ordinary numbers and belongs to the caller.
  KelMath_Line* perp = kelmath_LinePerpFromLineAndPoint(l, q, nullptr, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_FALSE(std::isnan(perp->A) || std::isnan(perp->B) || std::isnan(perp->C));
  kelmath_LineDelete(l);
  kelmath_LineDelete(perp);
  kelmath_MatrixDelete(p);
  kelmath_MatrixDelete(q);
}

}  // namespace
