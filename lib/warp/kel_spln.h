// Interpolating cubic spline with not-a-knot ends: first derivatives at the
// knots from the tridiagonal system of the C2 spline, evaluation piece by
// piece in Hermite form. Every intermediate is a float, so results are
// reproducible to the bit.
//
// Results: each routine returns Result<int16_t>. An ok result carries the
// routine's status, 0 on success or -1 when the system cannot be formed or
// solved (coincident knots, a zero pivot); -1 is not an error result and
// carries no message. An error result means the routine could not run: a
// work array could not be allocated ("memory allocation - NAME") or a sample
// lies outside the knot range (spline only). Work arrays are freed before
// return in every case.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mem/result.h"

namespace vx {

// Solves the n x n tridiagonal system A[i]*u[i-1] + B[i]*u[i] + C[i]*u[i+1] = R[i]
// (A[0] and C[n-1] are not read) by elimination without pivoting; u replaces
// R. Status -1 when a pivot is exactly 0 (R then partly overwritten). Error
// "memory allocation - F" when the work array cannot be had. n must be >= 1.
Result<std::int16_t> tridiagonal_matrix(const float* A, const float* B, const float* C, float* R,
                                        std::int32_t n);

// Fills YD[0 .. count-1] with dY/dX at the knots (X strictly increasing).
// Status -1 when two neighbouring knots share a position, the system is
// singular, or count < 3. Errors "memory allocation - A", "- B", "- C" and
// those of tridiagonal_matrix.
Result<std::int16_t> compute_Yderiv(std::int32_t count, const float* X, const float* Y, float* YD);

// Fits the spline through the count knots (X1 strictly increasing, values Y1)
// and fills Y2[j] with its value at X2[j] for j < n. The samples X2 must be
// non-decreasing and lie within [X1[0], X1[count-1]]; a sample equal to the
// last knot is evaluated on the last interval.
// Status -1 (from compute_Yderiv, or a zero-length interval met during
// evaluation; Y2 then holds the samples before it). Errors
// "memory allocation - Yderiv", those of compute_Yderiv, and
// "spline : lower-end of the control point set out of range!" (X2[0] < X1[0]) or
// "spline : upper-end of the control point set out of range!" (X2[n-1] > X1[count-1]);
// Y2 is not written on an error. n <= 0 evaluates nothing.
Result<std::int16_t> spline(std::int32_t count, const float* X1, const float* Y1, std::int32_t n,
                            const float* X2, float* Y2);

// Work arrays of spline for up to `capacity` knots, each of `capacity`
// floats, owned by the caller and reused from call to call (a warp pass
// makes thousands of calls with the same knot count). Their contents on entry
// do not matter.
struct SplineWork {
  float* Yderiv = nullptr;
  float* A = nullptr;
  float* B = nullptr;
  float* C = nullptr;
  float* F = nullptr;
  std::int32_t capacity = 0;
};

// spline on the caller's work arrays: the same results and statuses, no
// allocation (count <= work.capacity; a larger count takes its own arrays).
Result<std::int16_t> spline(std::int32_t count, const float* X1, const float* Y1, std::int32_t n,
                            const float* X2, float* Y2, const SplineWork& work);

// Several splines of one knot count at once, one per lane, where a warp pass
// fits one spline per row or column of the image.
inline constexpr std::int32_t kSplineLanes = 8;
inline constexpr std::int32_t kSplineLanesMostKnots = 16;

// The knot derivatives of kSplineLanes splines of `count` knots: knot i of
// spline l at X[i * stride + l], its value at Y[i * stride + l].
// Yderiv[l * count + i] receives exactly what spline computes for that spline
// (the same float operations in the same order). Returns bit l set for each
// spline left to spline alone: one whose status would be -1 (coincident knots,
// a zero pivot), or all of them when count is outside 3 ...
// kSplineLanesMostKnots.
std::uint32_t spline_derivatives_lanes(std::int32_t count, const float* X, const float* Y,
                                       std::size_t stride, float* Yderiv);

// The evaluation half of spline, for a spline whose knot derivatives Yderiv
// are already known (from spline_derivatives_lanes): the same samples,
// statuses and errors as spline gives once its system is solved.
Result<std::int16_t> spline_evaluate(std::int32_t count, const float* X1, const float* Y1,
                                     std::int32_t n, const float* X2, float* Y2,
                                     const float* Yderiv);

inline constexpr const char* kSplineLowerEndMessage =
    "spline : lower-end of the control point set out of range!";
inline constexpr const char* kSplineUpperEndMessage =
    "spline : upper-end of the control point set out of range!";

}  // namespace vx
