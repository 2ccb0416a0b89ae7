// Dense single-precision matrices, point sets, affine transforms with a
// least-squares fit, and 2-D lines.
//
// Conventions shared by every function here:
// - Records and their element blocks come from KEL_ALLOCATE_MEMORY; the caller
//   owns every record it gets back and frees it with the matching Delete.
// - An output argument given as null is created and returned; an existing one
//   is overwritten in place, keeps its size, and is returned.
// - A function that has to create a record returns null when the memory
//   cannot be had (nothing is leaked). Sizes are not checked otherwise: the
//   caller passes records whose sizes agree.
// - All arithmetic is in 32-bit floats, each running sum rounded to float
//   after every step, in the order the comments state; results are
//   reproducible to the bit.
#pragma once

#include <cstdint>

#include "mem/kel_mem.h"

// Matrix of Rows x Columns floats stored by columns: element (r, c), 0-based,
// is Data[c * Rows + r]. A vector is one column; a point set one point per
// column (row 0 x, row 1 y for image points).
struct KelMath_Matrix {
  std::int32_t Rows;
  std::int32_t Columns;
  float* Data;
};

// Affine map y = Linear * x + Translation from InputDim to OutputDim
// coordinates; Linear is OutputDim x InputDim, Translation OutputDim x 1.
struct KelMath_AffTrans {
  std::int32_t InputDim;
  std::int32_t OutputDim;
  KelMath_Matrix* Linear;
  KelMath_Matrix* Translation;
};

// The line A x + B y + C = 0. Normalised: (A, B) a unit normal, C <= 0, and a
// line through the origin has B >= 0.
struct KelMath_Line {
  float A;
  float B;
  float C;
};

// ---- Matrices and vectors ----

// rows x columns, all elements 0. Null for negative sizes or no memory.
KelMath_Matrix* kelmath_MatrixCreate(std::int32_t rows, std::int32_t columns);

// Copies the overlapping top-left part of `source` into `destination` (created
// with the source's size when null) and sets every other destination element
// to 0.
KelMath_Matrix* kelmath_MatrixCopy(const KelMath_Matrix* source, KelMath_Matrix* destination);

// C = A * B. C is created A.Rows x B.Columns when null; the loops run over C's
// size with k over A's columns, C(r, c) = (..((0 + A(r,0) B(0,c)) + A(r,1) B(1,c))..).
// C must not be A or B.
KelMath_Matrix* kelmath_MatrixMultiply(const KelMath_Matrix* a, const KelMath_Matrix* b,
                                       KelMath_Matrix* c);

// B = A^-1 for a square A (order A.Rows), by Crout's LU decomposition with
// implicit scaling and partial pivoting (LuDecompose, LuBackSubstitute).
// A tiny or zero pivot is replaced by 1.0E-20f, so a singular matrix whose rows
// all have a nonzero element still "inverts", to elements of order 1e20, and
// counts as success. A row of zeros cannot be scaled: then every element of B
// is set to 0 and *ok (when given) to 0. *ok is 1 on success. Running out of
// memory for the work arrays also sets *ok to 0 and B to zeros; when B itself
// cannot be created the result is null. B must not be A.
KelMath_Matrix* kelmath_MatrixInvert(const KelMath_Matrix* a, KelMath_Matrix* b,
                                     kel_boolean* ok = nullptr);

// Frees the elements and the record; null is ignored.
void kelmath_MatrixDelete(KelMath_Matrix* matrix);

KelMath_Matrix* kelmath_VectorCreate(std::int32_t n);  // n x 1, all 0
KelMath_Matrix* kelmath_VectorCopy(const KelMath_Matrix* source, KelMath_Matrix* destination);
// out = M * v (kelmath_MatrixMultiply(M, v, out)).
KelMath_Matrix* kelmath_VectorMultiplyMatrix(const KelMath_Matrix* m, const KelMath_Matrix* v,
                                             KelMath_Matrix* out);
void kelmath_VectorDelete(KelMath_Matrix* vector);

// Building blocks of kelmath_MatrixInvert, exposed for tests.
// LuDecompose replaces the square W by its LU factors (L below the diagonal
// with unit diagonal implied, U on and above) of the row-permuted W, writes the
// pivot row chosen for each column into pivot[0 .. n-1] (ties on the scaled
// magnitude go to the later row) and the permutation's sign into *sign when
// given. Returns 0, with W unchanged, when a row of W is all zero (or the
// scale array cannot be allocated).
kel_boolean LuDecompose(KelMath_Matrix* w, std::int32_t* pivot, float* sign = nullptr);
// Solves W x = b in place for the factors and pivots of LuDecompose; b is a
// vector of n elements.
void LuBackSubstitute(const KelMath_Matrix* w, const std::int32_t* pivot, KelMath_Matrix* b);

// ---- Point sets ----

// n points of dimension d: a d x n matrix, all coordinates 0.
KelMath_Matrix* kelmath_PolyPointCreate(std::int32_t n, std::int32_t d);
KelMath_Matrix* kelmath_PolyPointCopy(const KelMath_Matrix* source, KelMath_Matrix* destination);
// Q = T applied to every point of P. Q is created with P's size when null
// (T must then map d to d dimensions). Q = Linear * P over Q's size, then the
// translation is added to every coordinate of Q.
KelMath_Matrix* kelmath_PolyPointTransform(const KelMath_Matrix* p, KelMath_Matrix* q,
                                           const KelMath_AffTrans* t);
void kelmath_PolyPointDelete(KelMath_Matrix* points);

// ---- Affine transforms ----

// d -> e dimensions, Linear and Translation all 0. Null when out of memory.
KelMath_AffTrans* kelmath_AffTransCreate(std::int32_t d, std::int32_t e);
KelMath_AffTrans* kelmath_AffTransCopy(const KelMath_AffTrans* source,
                                       KelMath_AffTrans* destination);

// Least-squares affine fit from the N source points X (d x N) onto the targets
// Y (e x at least N; point k of X matches point k of Y), by the normal
// equations G = Pt P, H = G^-1 Pt with P the N x (d+1) design matrix [x 1].
// Returns a new d -> e transform. When the normal matrix cannot be inverted
// (a source coordinate that is 0 for every point, or no points at all) the
// transform is all zeros and *ok (when given) is 0; *ok is 1 otherwise.
// Points on one line or coinciding in 2-D are NOT detected here: the zero
// pivot path of the inversion then yields coefficients of order 1e20 with
// *ok = 1; callers that need a usable fit check the geometry first.
// Null (and *ok = 0) when out of memory.
KelMath_AffTrans* kelmath_AffTransLSqFit(const KelMath_Matrix* x, const KelMath_Matrix* y,
                                         kel_boolean* ok = nullptr);

// Deletes Linear, Translation, then the record; null is ignored.
void kelmath_AffTransDelete(KelMath_AffTrans* transform);

// ---- Lines ----
// Points are 2-element vectors (element 0 x, element 1 y), in whatever frame
// the caller uses; distances are in the same units.

KelMath_Line* kelmath_LineCreate();  // all fields 0; null when out of memory
KelMath_Line* kelmath_LineCopy(const KelMath_Line* source, KelMath_Line* destination);

// Divides A, B, C by n = sqrt(A^2 + B^2), negated when C > 0 or when C = 0
// and B < 0. A line with A = B = 0 (e.g. through two equal points) has no
// normal: it is left unchanged and the result is 0; otherwise 1.
kel_boolean kelmath_LineNormalize(KelMath_Line* line);

// Line through P1 and P2: A = P2.y - P1.y, B = P1.x - P2.x,
// C = -B P1.y - A P1.x, then normalised. For P1 = P2 the line stays
// A = B = C = 0 (see kelmath_LineNormalize); *ok (when given) tells.
KelMath_Line* kelmath_LineFromPoints(const KelMath_Matrix* p1, const KelMath_Matrix* p2,
                                     KelMath_Line* line, kel_boolean* ok = nullptr);

// Perpendicular to L through P: A = L.B, B = -L.A, C = -L.B P.x + L.A P.y,
// then normalised; *ok (when given) is 0 when L has A = B = 0.
KelMath_Line* kelmath_LinePerpFromLineAndPoint(const KelMath_Line* l, const KelMath_Matrix* p,
                                               KelMath_Line* line, kel_boolean* ok = nullptr);

// Signed distance (B P.y + A P.x + C) / sqrt(B^2 + A^2): positive on the side
// of a normalised line away from the origin. 0 for a line with A = B = 0.
float kelmath_PointDistanceToLine(const KelMath_Matrix* p, const KelMath_Line* l);

// Angle between the normals of L1 and L2 in degrees, 0 to 180 (so it depends
// on the orientation normalisation gave them). The cosine is clamped into
// [-1, 1] against rounding. 0 when either line has no normal (A = B = 0).
float kelmath_LineAngleWithLine(const KelMath_Line* l1, const KelMath_Line* l2);

void kelmath_LineDelete(KelMath_Line* line);  // null is ignored
