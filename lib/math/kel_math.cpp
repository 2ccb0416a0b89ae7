/*
 * Provides float matrices, affine transforms and 2D lines as heap objects that the caller releases
 * with the matching delete function. Vectors and point sets are matrices too: a vector has one
 * column, a point set one column per point. Functions with an optional result argument create the
 * result when it is null and otherwise fill the one given. The least-squares fit builds on the
 * matrix product and inverse, and the inverse on LU decomposition followed by substitution.
 */
#include "math/kel_math.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Element (r, c) of a column-major matrix.
inline float& At(KelMath_Matrix* m, std::int32_t r, std::int32_t c) {
  // With 3 rows, element (1, 2) is at 2 * 3 + 1 = 7. The indices are not checked, so callers must
  // stay within Rows and Columns.
  return m->Data[static_cast<std::size_t>(c) * static_cast<std::size_t>(m->Rows) +
                 static_cast<std::size_t>(r)];
}
inline float At(const KelMath_Matrix* m, std::int32_t r, std::int32_t c) {
  return m->Data[static_cast<std::size_t>(c) * static_cast<std::size_t>(m->Rows) +
                 static_cast<std::size_t>(r)];
}

std::size_t ElementCount(const KelMath_Matrix* m) {
  return static_cast<std::size_t>(m->Rows) * static_cast<std::size_t>(m->Columns);
}

void SetZero(KelMath_Matrix* m) {
  std::size_t n = ElementCount(m);
  for (std::size_t i = 0; i < n; ++i) m->Data[i] = 0.0f;
}

// The float nearest 1e-20, the stand-in for a zero pivot.
constexpr float kTinyPivot = 1.0E-20f;

}  // namespace

// ---- Matrices and vectors ----

KelMath_Matrix* kelmath_MatrixCreate(std::int32_t rows, std::int32_t columns) {
  if (rows < 0 || columns < 0) return nullptr;
  // Computed in 64 bits, where the product of two non-negative int32 values and 4 still fits. The
  // allocator takes a 32-bit size, so 32768 x 32768 floats, exactly 2^32 bytes, are refused
  // instead of wrapping to 0.
  std::uint64_t bytes =
      static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(columns) * sizeof(float);
  if (bytes > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  auto* m = static_cast<KelMath_Matrix*>(KEL_ALLOCATE_MEMORY(sizeof(KelMath_Matrix)));
  if (m == nullptr) return nullptr;
  m->Data = static_cast<float*>(KEL_ALLOCATE_MEMORY(static_cast<std::uint32_t>(bytes)));
  if (m->Data == nullptr) {
    KEL_FREE_MEMORY(m);
    return nullptr;
  }
  m->Rows = rows;
  m->Columns = columns;
  return m;  // the allocator zero-fills: every element is 0.0f
}

// Copies the part both shapes share and zeroes the rest of the destination, whose shape stays as
// it is. A 2 x 2 source in a 3 x 3 destination fills the upper left corner and leaves zeros in the
// last row and column.
KelMath_Matrix* kelmath_MatrixCopy(const KelMath_Matrix* source, KelMath_Matrix* destination) {
  if (destination == nullptr) {
    destination = kelmath_MatrixCreate(source->Rows, source->Columns);
    if (destination == nullptr) return nullptr;
  }
  if (destination == source) return destination;
  std::int32_t rows = source->Rows < destination->Rows ? source->Rows : destination->Rows;
  for (std::int32_t c = 0; c < destination->Columns; ++c) {
    std::int32_t r = 0;
    if (c < source->Columns) {
      for (; r < rows; ++r) At(destination, r, c) = At(source, r, c);
    }
    // r carries on from the copy loop; for a column the source lacks it is still 0, so the whole
    // column is cleared.
    for (; r < destination->Rows; ++r) At(destination, r, c) = 0.0f;
  }
  return destination;
}

// The shape of c decides how much is computed, so a given c must not have more rows than a or more
// columns than b, and b needs at least a->Columns rows. c must be a different matrix from a and b,
// because their elements are still read after the first results are stored.
KelMath_Matrix* kelmath_MatrixMultiply(const KelMath_Matrix* a, const KelMath_Matrix* b,
                                       KelMath_Matrix* c) {
  if (c == nullptr) {
    c = kelmath_MatrixCreate(a->Rows, b->Columns);
    if (c == nullptr) return nullptr;
  }
  for (std::int32_t col = 0; col < c->Columns; ++col) {
    for (std::int32_t row = 0; row < c->Rows; ++row) {
      float sum = 0.0f;
      for (std::int32_t k = 0; k < a->Columns; ++k) sum = sum + At(a, row, k) * At(b, k, col);
      At(c, row, col) = sum;
    }
  }
  return c;
}

// Factors the square matrix w in place, column by column, with row exchanges: U ends up on and
// above the diagonal, the multipliers of L below it, with L's diagonal of ones implied. For rows
// (1, 2) and (3, 4) the rows are swapped, U is 3, 4 and 2/3, the multiplier is 1/3 and the sign is
// -1. Returns 0 when memory runs out or a row is all zero; w is then still unchanged.
kel_boolean LuDecompose(KelMath_Matrix* w, std::int32_t* pivot, float* sign) {
  const std::int32_t n = w->Rows;
  float d = 1.0f;
  // Implicit scaling: one reciprocal row maximum per row.
  auto* scale = static_cast<float*>(
      KEL_ALLOCATE_MEMORY(static_cast<std::uint32_t>(sizeof(float) * static_cast<std::size_t>(n))));
  if (scale == nullptr) return 0;
  for (std::int32_t i = 0; i < n; ++i) {
    float big = 0.0f;
    for (std::int32_t j = 0; j < n; ++j) {
      float temp = std::fabs(At(w, i, j));
      if (temp > big) big = temp;
    }
    if (big == 0.0f) {
      KEL_FREE_MEMORY(scale);
      return 0;
    }
    // Judging pivots relative to their row's largest element keeps a row from winning just because
    // it is multiplied by a big factor. Row (2, -8) gets 0.125.
    scale[i] = 1.0f / big;
  }
  for (std::int32_t j = 0; j < n; ++j) {
    // Rows above the diagonal must go from the top down, since each uses the elements of U already
    // finished in this column.
    for (std::int32_t i = 0; i < j; ++i) {
      float sum = At(w, i, j);
      for (std::int32_t k = 0; k < i; ++k) sum = sum - At(w, i, k) * At(w, k, j);
      At(w, i, j) = sum;
    }
    float big = 0.0f;
    std::int32_t imax = j;
    for (std::int32_t i = j; i < n; ++i) {
      float sum = At(w, i, j);
      for (std::int32_t k = 0; k < j; ++k) sum = sum - At(w, i, k) * At(w, k, j);
      At(w, i, j) = sum;
      float dum = scale[i] * std::fabs(sum);
      // On a tie the lower row wins. In the example above the candidates are 1 * 0.5 and 3 * 0.25,
      // so the second row becomes the pivot.
      if (dum >= big) {
        big = dum;
        imax = i;
      }
    }
    if (imax != j) {
      // The full row is exchanged, including the multipliers left of column j, so that L stays in
      // step with the recorded row order.
      for (std::int32_t k = 0; k < n; ++k) {
        float t = At(w, imax, k);
        At(w, imax, k) = At(w, j, k);
        At(w, j, k) = t;
      }
      d = -d;
      // Row j's old scale moves with it; scale[j] itself is not read again, as later columns start
      // below row j.
      scale[imax] = scale[j];
    }
    pivot[j] = imax;
    // Keeps the division finite: 1 / 1e-20 is 1e20, well inside float range. A singular matrix
    // without a zero row, such as four ones, therefore still returns 1, with very large values in
    // what is solved from it.
    if (std::fabs(At(w, j, j)) <= kTinyPivot) At(w, j, j) = kTinyPivot;
    float dum = 1.0f / At(w, j, j);
    for (std::int32_t i = j + 1; i < n; ++i) At(w, i, j) = At(w, i, j) * dum;
  }
  KEL_FREE_MEMORY(scale);
  if (sign != nullptr) *sign = d;
  return 1;
}

// Solves for one right-hand side and overwrites b with the solution. w and pivot must come from
// the same successful LuDecompose call; neither is changed, so they serve for further right-hand
// sides. With the factors of (1, 2), (3, 4), the input (1, 0) becomes (-2, 1.5).
void LuBackSubstitute(const KelMath_Matrix* w, const std::int32_t* pivot, KelMath_Matrix* b) {
  const std::int32_t n = w->Rows;
  float* x = b->Data;
  // Index of the first non-zero value met, or -1 until then. Products with the leading zeros are
  // skipped, which saves work for the unit vectors kelmath_MatrixInvert passes in.
  std::int32_t ii = -1;
  for (std::int32_t i = 0; i < n; ++i) {
    // Replays the row exchanges in the order they were made, so this loop has to run upwards from
    // 0.
    std::int32_t p = pivot[i];
    float sum = x[p];
    x[p] = x[i];
    if (ii >= 0) {
      for (std::int32_t k = ii; k < i; ++k) sum = sum - At(w, i, k) * x[k];
    } else if (sum != 0.0f) {
      ii = i;
    }
    x[i] = sum;
  }
  // Runs from the last row up, because each unknown needs those after it. The divisor is not zero,
  // since LuDecompose replaced tiny pivots.
  for (std::int32_t i = n - 1; i >= 0; --i) {
    float sum = x[i];
    for (std::int32_t k = i + 1; k < n; ++k) sum = sum - At(w, i, k) * x[k];
    x[i] = sum / At(w, i, i);
  }
}

// Solves for the inverse one column at a time. a must be square; it is copied before b is written,
// so b may be a itself. A null return means b could not be created; other failures return a zeroed
// b, and ok tells them from success.
KelMath_Matrix* kelmath_MatrixInvert(const KelMath_Matrix* a, KelMath_Matrix* b, kel_boolean* ok) {
  if (ok != nullptr) *ok = 0;
  const std::int32_t n = a->Rows;
  if (b == nullptr) {
    b = kelmath_MatrixCreate(n, n);
    if (b == nullptr) return nullptr;
  }
  KelMath_Matrix* w = kelmath_MatrixCopy(a, nullptr);
  KelMath_Matrix* col = kelmath_VectorCreate(n);
  auto* pivot = static_cast<std::int32_t*>(KEL_ALLOCATE_MEMORY(
      static_cast<std::uint32_t>(sizeof(std::int32_t) * static_cast<std::size_t>(n))));
  // The order matters: decomposition may start once its three blocks are known to exist.
  bool done = w != nullptr && col != nullptr && pivot != nullptr && LuDecompose(w, pivot) != 0;
  if (done) {
    for (std::int32_t j = 0; j < n; ++j) {
      // The previous solution is still in col and has to be cleared before the next unit vector is
      // set. Solving for unit vector j gives column j of the inverse.
      SetZero(col);
      col->Data[j] = 1.0f;
      LuBackSubstitute(w, pivot, col);
      for (std::int32_t i = 0; i < n; ++i) At(b, i, j) = col->Data[i];
    }
  } else {
    SetZero(b);
  }
  kelmath_MatrixDelete(w);
  kelmath_VectorDelete(col);
  KEL_FREE_MEMORY(pivot);
  if (ok != nullptr) *ok = done ? 1 : 0;
  return b;
}

void kelmath_MatrixDelete(KelMath_Matrix* matrix) {
  if (matrix == nullptr) return;
  // Data goes first, as its address is lost once the struct is freed.
  KEL_FREE_MEMORY(matrix->Data);
  KEL_FREE_MEMORY(matrix);
}

KelMath_Matrix* kelmath_VectorCreate(std::int32_t n) { return kelmath_MatrixCreate(n, 1); }

KelMath_Matrix* kelmath_VectorCopy(const KelMath_Matrix* source, KelMath_Matrix* destination) {
  return kelmath_MatrixCopy(source, destination);
}

KelMath_Matrix* kelmath_VectorMultiplyMatrix(const KelMath_Matrix* m, const KelMath_Matrix* v,
                                             KelMath_Matrix* out) {
  return kelmath_MatrixMultiply(m, v, out);
}

void kelmath_VectorDelete(KelMath_Matrix* vector) { kelmath_MatrixDelete(vector); }

// ---- Point sets ----

KelMath_Matrix* kelmath_PolyPointCreate(std::int32_t n, std::int32_t d) {
  // The arguments change places: n points of d coordinates make d rows and n columns, so 5 points
  // in the plane are a 2 x 5 matrix.
  return kelmath_MatrixCreate(d, n);
}

KelMath_Matrix* kelmath_PolyPointCopy(const KelMath_Matrix* source, KelMath_Matrix* destination) {
  return kelmath_MatrixCopy(source, destination);
}

// Maps each point to Linear * point + Translation. A q created here takes the shape of p, which
// suits a transform with equal input and output dimensions. q must not be p, since the product
// reads p while it fills q.
KelMath_Matrix* kelmath_PolyPointTransform(const KelMath_Matrix* p, KelMath_Matrix* q,
                                           const KelMath_AffTrans* t) {
  if (q == nullptr) {
    q = kelmath_PolyPointCreate(p->Columns, p->Rows);
    if (q == nullptr) return nullptr;
  }
  kelmath_MatrixMultiply(t->Linear, p, q);
  // Bounded by Q and the translation so that a mismatched caller cannot
  // reach past either block.
  std::int32_t dims = q->Rows < t->Translation->Rows ? q->Rows : t->Translation->Rows;
  std::int32_t points = q->Columns < p->Columns ? q->Columns : p->Columns;
  for (std::int32_t k = 0; k < points; ++k) {
    for (std::int32_t j = 0; j < dims; ++j) At(q, j, k) = At(q, j, k) + t->Translation->Data[j];
  }
  return q;
}

void kelmath_PolyPointDelete(KelMath_Matrix* points) { kelmath_MatrixDelete(points); }

// ---- Affine transforms ----

KelMath_AffTrans* kelmath_AffTransCreate(std::int32_t d, std::int32_t e) {
  auto* t = static_cast<KelMath_AffTrans*>(KEL_ALLOCATE_MEMORY(sizeof(KelMath_AffTrans)));
  if (t == nullptr) return nullptr;
  t->InputDim = d;
  t->OutputDim = e;
  t->Linear = kelmath_MatrixCreate(e, d);
  t->Translation = kelmath_VectorCreate(e);
  // Both members are assigned before this test, so the delete function sees either a matrix or
  // null in each and can clean up a half-built transform.
  if (t->Linear == nullptr || t->Translation == nullptr) {
    kelmath_AffTransDelete(t);
    return nullptr;
  }
  return t;
}

KelMath_AffTrans* kelmath_AffTransCopy(const KelMath_AffTrans* source,
                                       KelMath_AffTrans* destination) {
  if (destination == nullptr) {
    destination = kelmath_AffTransCreate(source->InputDim, source->OutputDim);
    if (destination == nullptr) return nullptr;
  }
  // A given destination keeps its own dimensions; the matrix copy crops or zero-pads each part to
  // fit them.
  kelmath_MatrixCopy(source->Linear, destination->Linear);
  kelmath_VectorCopy(source->Translation, destination->Translation);
  return destination;
}

// Fits y = Linear * x + Translation to n point pairs by the normal equations; y needs at least as
// many columns as x. In one dimension, x = 0, 1, 2 and y = 1, 3, 5 give g = (5, 3; 3, 3) and the
// result Linear 2, Translation 1. Null is returned when memory runs out, while a failed inversion
// returns a transform with ok left at 0.
KelMath_AffTrans* kelmath_AffTransLSqFit(const KelMath_Matrix* x, const KelMath_Matrix* y,
                                         kel_boolean* ok) {
  if (ok != nullptr) *ok = 0;
  const std::int32_t d = x->Rows;
  const std::int32_t n = x->Columns;
  const std::int32_t e = y->Rows;

  KelMath_Matrix* p = kelmath_MatrixCreate(n, d + 1);
  KelMath_Matrix* pt = kelmath_MatrixCreate(d + 1, n);
  KelMath_Matrix* g = kelmath_MatrixCreate(d + 1, d + 1);
  KelMath_Matrix* gi = kelmath_MatrixCreate(d + 1, d + 1);
  KelMath_Matrix* h = nullptr;
  kel_boolean inverted = 0;
  if (p != nullptr && pt != nullptr && g != nullptr && gi != nullptr) {
    for (std::int32_t k = 0; k < n; ++k) {
      for (std::int32_t c = 0; c < d; ++c) {
        At(p, k, c) = At(x, c, k);
        At(pt, c, k) = At(x, c, k);
      }
      // The constant 1 behind the d coordinates is what lets the translation be solved for as one
      // more coefficient.
      At(p, k, d) = 1.0f;
      At(pt, d, k) = 1.0f;
    }
    kelmath_MatrixMultiply(pt, p, g);
    kelmath_MatrixInvert(g, gi, &inverted);
    // h depends on x alone, so one inversion serves all output coordinates. It is built even after
    // a failed inversion, so that a null h stands for lack of memory.
    h = kelmath_MatrixMultiply(gi, pt, nullptr);
  }
  kelmath_MatrixDelete(p);
  kelmath_MatrixDelete(pt);
  kelmath_MatrixDelete(g);
  kelmath_MatrixDelete(gi);

  KelMath_AffTrans* t = h != nullptr ? kelmath_AffTransCreate(d, e) : nullptr;
  KelMath_Matrix* u = kelmath_VectorCreate(n);
  KelMath_Matrix* w = kelmath_VectorCreate(d + 1);
  if (t == nullptr || u == nullptr || w == nullptr) {
    kelmath_AffTransDelete(t);
    t = nullptr;
  } else if (inverted) {
    for (std::int32_t r = 0; r < e; ++r) {
      // A row of y is not contiguous in column-major storage, so it is gathered into a vector
      // before the product.
      for (std::int32_t k = 0; k < n; ++k) u->Data[k] = At(y, r, k);
      kelmath_VectorMultiplyMatrix(h, u, w);
      for (std::int32_t c = 0; c < d; ++c) At(t->Linear, r, c) = w->Data[c];
      t->Translation->Data[r] = w->Data[d];
    }
    if (ok != nullptr) *ok = 1;
  }
  // A failed inversion leaves the freshly created, all-zero transform.
  kelmath_MatrixDelete(h);
  kelmath_VectorDelete(u);
  kelmath_VectorDelete(w);
  return t;
}

void kelmath_AffTransDelete(KelMath_AffTrans* transform) {
  if (transform == nullptr) return;
  kelmath_MatrixDelete(transform->Linear);
  kelmath_VectorDelete(transform->Translation);
  KEL_FREE_MEMORY(transform);
}

// ---- Lines ----

KelMath_Line* kelmath_LineCreate() {
  return static_cast<KelMath_Line*>(KEL_ALLOCATE_MEMORY(sizeof(KelMath_Line)));
}

KelMath_Line* kelmath_LineCopy(const KelMath_Line* source, KelMath_Line* destination) {
  if (destination == nullptr) {
    destination = kelmath_LineCreate();
    if (destination == nullptr) return nullptr;
  }
  destination->A = source->A;
  destination->B = source->B;
  destination->C = source->C;
  return destination;
}

// Scales A, B and C so that A^2 + B^2 is 1, and picks the sign that makes C zero or negative; with
// C zero, B is made non-negative. 3x + 4y + 10 = 0 has n = 5, negated for the positive C, and
// becomes (-0.6, -0.8, -2). A line whose n is zero is left unchanged and 0 is returned.
kel_boolean kelmath_LineNormalize(KelMath_Line* line) {
  float sq = line->B * line->B + line->A * line->A;
  float n = static_cast<float>(std::sqrt(static_cast<double>(sq)));
  if (n == 0.0f) return 0;
  if (line->C > 0.0f || (line->C == 0.0f && line->B < 0.0f)) n = -n;
  line->A = line->A / n;
  line->B = line->B / n;
  line->C = line->C / n;
  return 1;
}

// Takes the normal (y2 - y1, x1 - x2) and chooses C so that p1 lies on the line. Points (0, 1) and
// (1, 1) give (0, -1, 1), normalised to y - 1 = 0. Coincident points still return a line, but its
// A and B are zero and ok stays 0.
KelMath_Line* kelmath_LineFromPoints(const KelMath_Matrix* p1, const KelMath_Matrix* p2,
                                     KelMath_Line* line, kel_boolean* ok) {
  if (ok != nullptr) *ok = 0;
  if (line == nullptr) {
    line = kelmath_LineCreate();
    if (line == nullptr) return nullptr;
  }
  const float x1 = p1->Data[0], y1 = p1->Data[1];
  const float x2 = p2->Data[0], y2 = p2->Data[1];
  line->A = y2 - y1;
  line->B = x1 - x2;
  line->C = -line->B * y1 - line->A * x1;
  kel_boolean normalised = kelmath_LineNormalize(line);
  if (ok != nullptr) *ok = normalised;
  return line;
}

KelMath_Line* kelmath_LinePerpFromLineAndPoint(const KelMath_Line* l, const KelMath_Matrix* p,
                                               KelMath_Line* line, kel_boolean* ok) {
  if (ok != nullptr) *ok = 0;
  if (line == nullptr) {
    line = kelmath_LineCreate();
    if (line == nullptr) return nullptr;
  }
  const float a = l->A, b = l->B;  // l may be line itself
  // Turning the normal by 90 degrees gives the perpendicular, and C makes it pass through p. For y
  // - 1 = 0 and the point (3, 5) the result is x - 3 = 0.
  line->A = b;
  line->B = -a;
  line->C = -b * p->Data[0] + a * p->Data[1];
  kel_boolean normalised = kelmath_LineNormalize(line);
  if (ok != nullptr) *ok = normalised;
  return line;
}

// The distance is signed, and the sign tells the side of the line. For 3x + 4y - 10 = 0 the point
// (6, 8) gives 40 / 5 = 8 and the origin gives -2. The line need not be normalised; one with A and
// B zero yields 0.
float kelmath_PointDistanceToLine(const KelMath_Matrix* p, const KelMath_Line* l) {
  float sq = l->B * l->B + l->A * l->A;
  if (sq == 0.0f) return 0.0f;
  float num = l->B * p->Data[1] + l->A * p->Data[0] + l->C;
  return static_cast<float>(num / std::sqrt(static_cast<double>(sq)));
}

// Measures the angle between the two normals, from 0 to 180 degrees, so the signs of A and B
// count: (1, 0) and (-1, 0) describe parallel lines but give 180.
float kelmath_LineAngleWithLine(const KelMath_Line* l1, const KelMath_Line* l2) {
  float q1 = l1->B * l1->B + l1->A * l1->A;
  float q2 = l2->B * l2->B + l2->A * l2->A;
  double norms = std::sqrt(static_cast<double>(q1 * q2));
  if (norms == 0.0) return 0.0f;
  float dot = l1->B * l2->B + l1->A * l2->A;
  double cosine = dot / norms;
  // Rounding can push the quotient just past 1 or -1, where acos would return NaN.
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  return static_cast<float>(std::fabs(std::acos(cosine)) * 57.29577951308232);
}

void kelmath_LineDelete(KelMath_Line* line) { KEL_FREE_MEMORY(line); }
