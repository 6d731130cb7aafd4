#include "tuner/TunerLinePair.h"
#include "tuner/TunerHannTurnDown.h"

#include <Eigen/Dense>

#include <array>
#include <cmath>
#include <complex>
#include <optional>

namespace veldra
{
namespace
{
    using Complex = std::complex<double>;
    constexpr double twoPi = 6.283185307179586476925286766559;
    // The pencil's parameter: a Hankel matrix of samples − pencil rows and pencil + 1 columns.
    constexpr int pencil = TunerLinePair::samples / 3, rows = TunerLinePair::samples - pencil, columns = pencil + 1;
    // A second singular value under this of the first is noise beside a lone line.
    constexpr double oneLine = 1e-3;
    using Samples = std::array<Complex, TunerLinePair::samples>;

    double energy (const Samples& y)
    {
        double e = 0.0;
        for (const auto& v : y)
            e += std::norm (v);
        return e;
    }

    bool usable (Complex z) { return std::abs (z) >= 1e-3 && std::abs (z) <= 1e3; }

    double frequencyOf (Complex z, double hz) { return hz + std::arg (z) / twoPi * hz; }

    // Two poles from the two-vector signal space; their amplitudes at the newest sample by
    // least squares. None where the poles are too close to part (a lone line and noise).
    std::optional<TunerLinePair::Fit> fitTwo (const Samples& y, const Eigen::Matrix<Complex, columns, 2>& space, double hz, double samplesApart)
    {
        const Eigen::Matrix<Complex, pencil, 2> top = space.template topRows<pencil>(), bottom = space.template bottomRows<pencil>();
        const Eigen::Matrix<Complex, 2, 2> gram = top.adjoint() * top;
        if (std::abs (gram.determinant()) <= 1e-12)
            return {};
        const Eigen::Matrix<Complex, 2, 2> shift = gram.inverse() * (top.adjoint() * bottom);
        const Complex trace = shift.trace(), root = std::sqrt (trace * trace - 4.0 * shift.determinant());
        const std::array<Complex, 2> pole { 0.5 * (trace + root), 0.5 * (trace - root) };
        if (! usable (pole[0]) || ! usable (pole[1]))
            return {};
        Eigen::Matrix<Complex, TunerLinePair::samples, 2> lines;
        Eigen::Matrix<Complex, TunerLinePair::samples, 1> signal;
        for (int j = 0; j < TunerLinePair::samples; ++j)
        {
            signal (j) = y[(std::size_t) j];
            for (int i = 0; i < 2; ++i)
                lines (j, i) = std::pow (pole[(std::size_t) i], j - (TunerLinePair::samples - 1));
        }
        const Eigen::Matrix<Complex, 2, 2> normal = lines.adjoint() * lines;
        if (std::abs (normal.determinant()) <= 1e-9 * std::norm (normal.trace()))
            return {};
        const Eigen::Matrix<Complex, 2, 1> amplitude = normal.inverse() * (lines.adjoint() * signal);
        const int stronger = std::abs (amplitude (1)) > std::abs (amplitude (0)) ? 1 : 0, weaker = 1 - stronger;
        // A pole's size is what the line keeps of its amplitude from one sample to the next,
        // a period of the partial apart.
        return TunerLinePair::Fit { frequencyOf (pole[(std::size_t) stronger], hz), std::sqrt ((lines * amplitude - signal).squaredNorm() / energy (y)),
                                    frequencyOf (pole[(std::size_t) weaker], hz), std::abs (amplitude (weaker)) / std::abs (amplitude (stronger)),
                                    -std::log (std::abs (pole[(std::size_t) weaker])) / samplesApart };
    }

    // One pole from the strongest singular vector, its amplitude by least squares.
    TunerLinePair::Fit fitOne (const Samples& y, const Eigen::Matrix<Complex, columns, 1>& space, double hz)
    {
        const Eigen::Matrix<Complex, pencil, 1> top = space.template topRows<pencil>(), bottom = space.template bottomRows<pencil>();
        const double gram = top.squaredNorm();
        if (gram <= 1e-12)
            return {};
        const Complex z = top.dot (bottom) / gram;
        if (! usable (z))
            return {};
        Complex along = 0.0;
        double norm = 0.0;
        for (int j = 0; j < TunerLinePair::samples; ++j)
        {
            const Complex v = std::pow (z, j - (TunerLinePair::samples - 1));
            along += std::conj (v) * y[(std::size_t) j];
            norm += std::norm (v);
        }
        const Complex amplitude = along / norm;
        double left = 0.0;
        for (int j = 0; j < TunerLinePair::samples; ++j)
            left += std::norm (amplitude * std::pow (z, j - (TunerLinePair::samples - 1)) - y[(std::size_t) j]);
        return { frequencyOf (z, hz), std::sqrt (left / energy (y)) };
    }
} // namespace

int TunerLinePair::needed (double hz, double rate) noexcept
{
    const double step = rate / hz;
    return (int) std::ceil (periods * step) + (int) std::lround (lowPassPeriods * step) + 1;
}

TunerLinePair::Fit TunerLinePair::fit (const float* x, int n, double rate, double hz) noexcept
{
    if (hz <= 0.0 || n < needed (hz, rate))
        return {};
    // One sample a period, newest last: each the Hann-weighted mean of the lowPassPeriods
    // before it, turned down by hz.
    const double step = rate / hz;
    TunerHannTurnDown lowPass;
    if (! lowPass.prepare (rate, hz, (int) std::lround (lowPassPeriods * step), n - 1))
        return {};
    Samples y {};
    double total = 0.0;
    for (int j = 0; j < samples; ++j)
    {
        y[(std::size_t) j] = lowPass.at (x, n - 1 - (int) std::lround ((samples - 1 - j) * step));
        total += std::norm (y[(std::size_t) j]);
    }
    if (total <= 0.0)
        return {};

    // The signal space of the sample Hankel matrix, its strongest right singular vectors (two,
    // or one where the second singular value lies under oneLine of the first: a lone line), shifts by one
    // sample as the poles say: the poles are the eigenvalues of the matrix that carries its top
    // rows onto its bottom ones.
    Eigen::Matrix<Complex, rows, columns> hankel;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            hankel (r, c) = y[(std::size_t) (r + c)];
    // Its right singular vectors are the eigenvectors of its Gram matrix, the squares of its
    // singular values their eigenvalues (ascending).
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix<Complex, columns, columns>> gram (hankel.adjoint() * hankel);
    const auto& squares = gram.eigenvalues();
    if (gram.info() != Eigen::Success || squares (columns - 1) <= 0.0)
        return {};
    const auto& vectors = gram.eigenvectors();
    if (squares (columns - 2) >= oneLine * oneLine * squares (columns - 1))
    {
        Eigen::Matrix<Complex, columns, 2> space;
        space.col (0) = vectors.col (columns - 1).conjugate();
        space.col (1) = vectors.col (columns - 2).conjugate();
        if (const auto pair = fitTwo (y, space, hz, step))
            return *pair;
    }
    return fitOne (y, vectors.col (columns - 1).conjugate(), hz);
}

} // namespace veldra
