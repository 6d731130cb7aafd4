#include "tuner/TunerLinePencil.h"
#include "tuner/TunerHannTurnDown.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>

namespace veldra
{
namespace
{
    using Complex = std::complex<double>;
    constexpr double twoPi = 6.283185307179586476925286766559;
    constexpr int p = TunerLinePencil::mostLines, c = TunerLinePencil::columns, most = TunerLinePencil::mostSamples;
    // A second singular value under this of the first is noise beside a lone line.
    constexpr double oneLine = 1e-3;
} // namespace

TunerLinePencil::Samples::Set& TunerLinePencil::Samples::of (const float* x, int newest, int step) noexcept
{
    for (int i = 0; i < sets; ++i)
        if (set[(std::size_t) i].x == x && set[(std::size_t) i].newest == newest && set[(std::size_t) i].step == step)
            return set[(std::size_t) i];
    int slot = sets;
    if (sets < kept)
        ++sets;
    else
    {
        slot = next;
        next = (next + 1) % kept;
    }
    Set& s = set[(std::size_t) slot];
    s.x = x;
    s.newest = newest;
    s.step = step;
    s.have = 0;
    s.solved = 0;
    return s;
}

namespace
{
    // The samples of x[from … n) a fit near hz reads (newest first, step apart), each the
    // Hann-weighted mean of the period before it; none where the period is too short.
    struct Span
    {
        int length = 0, step = 0, count = 0;
    };
    Span spanOf (int from, int n, double rate, double hz, int perPeriod) noexcept
    {
        const double period = rate / hz;
        Span s;
        s.length = (int) std::lround (period);
        s.step = std::max (1, (int) std::lround (period / perPeriod));
        if (s.length < 4)
            return s;
        const int first = std::max (from, s.length - 1);
        s.count = std::min (most, n > first ? (n - 1 - first) / s.step + 1 : 0);
        return s;
    }
} // namespace

bool TunerLinePencil::holds (int from, int n, double rate, double hz, int upTo, int perPeriod) noexcept
{
    if (hz <= 0.0 || rate <= 0.0 || upTo < 1 || upTo > p || perPeriod < 1)
        return false;
    return spanOf (from, n, rate, hz, perPeriod).count >= c + 2 * upTo;
}

TunerLinePencil::Fit TunerLinePencil::fit (const float* x, int from, int n, double rate, double hz, double withinCents, int upTo,
                                           int perPeriod) noexcept
{
    Samples samples;
    return fit (samples, x, from, n, rate, hz, withinCents, upTo, perPeriod);
}

TunerLinePencil::Fit TunerLinePencil::fit (Samples& samples, const float* x, int from, int n, double rate, double hz, double withinCents,
                                           int upTo, int perPeriod) noexcept
{
    if (hz <= 0.0 || rate <= 0.0 || upTo < 1 || upTo > p || perPeriod < 1)
        return {};
    // The newest samples, newest last, each the Hann-weighted mean of the period before it.
    const Span span = spanOf (from, n, rate, hz, perPeriod);
    const int length = span.length, step = span.step, count = span.count;
    if (count < c + 2 * upTo)
        return {};
    // A new kernel leaves every set kept for another frequency.
    TunerHannTurnDown& lowPass = samples.lowPass;
    if (! lowPass.holds (rate, hz, length))
    {
        samples.forget();
        if (! lowPass.prepare (rate, hz, length, n - 1))
            return {};
    }
    lowPass.countFrom (n - 1);
    auto& kept = samples.of (x, n - 1, step);
    if (kept.have < count)
    {
        lowPass.at (x, n - 1 - kept.have * step, step, count - kept.have, kept.back.data() + kept.have);
        kept.have = count;
    }
    std::array<Complex, most> y;
    for (int j = 0; j < count; ++j)
        y[(std::size_t) j] = kept.back[(std::size_t) (count - 1 - j)];

    // The signal space: the Gram matrix of the Hankel matrix (count − c + 1 rows, c columns),
    // whose strongest eigenvectors (conjugated) span the lines' sample vectors. The poles are
    // the eigenvalues of the matrix that carries their top rows onto their bottom ones. A fit
    // of the same samples with another number of lines takes the space found before.
    using Vectors = Eigen::Matrix<Complex, c, c>;
    if (kept.solved != count)
    {
        // The solver reads only the lower triangle (the upper one is its conjugate), so only
        // that is summed: entry (k, l) adds conj(y[r + k]) y[r + l] row by row, in real and
        // imaginary parts of their own.
        std::array<double, most> yr, yi;
        for (int j = 0; j < count; ++j)
        {
            yr[(std::size_t) j] = y[(std::size_t) j].real();
            yi[(std::size_t) j] = y[(std::size_t) j].imag();
        }
        double gr[c][c] {}, gi[c][c] {};   // [l][k]
        for (int r = 0; r + c <= count; ++r)
            for (int l = 0; l < c; ++l)
            {
                const double ar = yr[(std::size_t) (r + l)], ai = yi[(std::size_t) (r + l)];
                for (int k = l; k < c; ++k)
                {
                    const double br = yr[(std::size_t) (r + k)], bi = yi[(std::size_t) (r + k)];
                    gr[l][k] += br * ar + bi * ai;
                    gi[l][k] += br * ai - bi * ar;
                }
            }
        Vectors gram = Vectors::Zero();
        for (int l = 0; l < c; ++l)
            for (int k = l; k < c; ++k)
                gram (k, l) = Complex (gr[l][k], gi[l][k]);
        const Eigen::SelfAdjointEigenSolver<Vectors> solver (gram);
        kept.solved = count;
        kept.space = solver.info() == Eigen::Success;
        if (kept.space)
        {
            Eigen::Map<Eigen::Matrix<double, c, 1>> (kept.squares.data()) = solver.eigenvalues();
            Eigen::Map<Vectors> (kept.vectors.data()) = solver.eigenvectors();
        }
    }
    const Eigen::Map<const Eigen::Matrix<double, c, 1>> squares (kept.squares.data());
    const Eigen::Map<const Vectors> vectors (kept.vectors.data());
    if (! kept.space || squares (c - 1) <= 0.0)
        return {};
    // As many lines as the signal space holds, up to upTo: a singular value under
    // oneLine of the first is noise beside the lines.
    int q = 1;
    while (q < upTo && squares (c - 1 - q) >= oneLine * oneLine * squares (c - 1))
        ++q;
    using Space = Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic, 0, c, p>;
    using Square = Eigen::Matrix<Complex, Eigen::Dynamic, Eigen::Dynamic, 0, p, p>;
    using Column = Eigen::Matrix<Complex, Eigen::Dynamic, 1, 0, p, 1>;
    Space space (c, q);
    for (int i = 0; i < q; ++i)
        space.col (i) = vectors.col (c - 1 - i).conjugate();
    const Space top = space.topRows (c - 1), bottom = space.bottomRows (c - 1);
    const Square normal = top.adjoint() * top;
    const Eigen::PartialPivLU<Square> lu (normal);
    if (std::abs (lu.determinant()) <= 1e-12 * std::pow (std::abs (normal.trace()), q))
        return {};
    const Square shift = lu.solve (top.adjoint() * bottom);
    const Eigen::ComplexEigenSolver<Square> poles (shift, false);
    if (poles.info() != Eigen::Success)
        return {};

    // Each line's amplitude at the newest sample, by least squares.
    Square vv = Square::Zero (q, q);
    Column vy = Column::Zero (q);
    std::array<Complex, p> z {};
    for (int i = 0; i < q; ++i)
    {
        z[(std::size_t) i] = poles.eigenvalues() (i);
        if (std::abs (z[(std::size_t) i]) < 1e-3 || std::abs (z[(std::size_t) i]) > 1e3)
            return {};
    }
    // Line i's value j samples back from the newest, relative to the newest: its pole's
    // inverse to the jth power, by one multiplication a sample.
    std::array<std::array<Complex, most>, p> back;
    for (int i = 0; i < q; ++i)
    {
        const Complex inverse = 1.0 / z[(std::size_t) i];
        Complex power = 1.0;
        for (int k = 0; k < count; ++k, power *= inverse)
            back[(std::size_t) i][(std::size_t) k] = power;
    }
    for (int j = 0; j < count; ++j)
    {
        Column v (q);
        for (int i = 0; i < q; ++i)
            v (i) = back[(std::size_t) i][(std::size_t) (count - 1 - j)];
        vv.noalias() += v.conjugate() * v.transpose();
        vy.noalias() += v.conjugate() * y[(std::size_t) j];
    }
    const Eigen::PartialPivLU<Square> fitLu (vv);
    if (std::abs (fitLu.determinant()) <= 1e-12 * std::pow (std::abs (vv.trace()), q))
        return {};
    const Column amplitude = fitLu.solve (vy);

    const double apart = step / rate;
    Fit best;
    double strongest = 0.0;
    for (int i = 0; i < q; ++i)
    {
        const double f = hz + std::arg (z[(std::size_t) i]) / (twoPi * apart);
        if (f <= 0.0 || std::abs (1200.0 * std::log2 (f / hz)) > withinCents || std::abs (amplitude (i)) <= strongest)
            continue;
        strongest = std::abs (amplitude (i));
        best = { f, -std::log (std::abs (z[(std::size_t) i])) / apart };
    }
    return best;
}
} // namespace veldra
