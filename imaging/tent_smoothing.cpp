/*
 * Smooths an 8-bit image along its columns with a tent whose width follows the strip height, while
 * every zero pixel stays zero. TentSmoothImage builds the tent with TentKernel and pairs it with a
 * one-tap identity row kernel. ConvolveSeparableChecked checks both kernels, notes which source
 * pixels are zero, and convolves rows into a double image and then columns into the destination.
 * It then puts the zeros back, and the result is copied into the caller's image.
 */
#include "imaging/tent_smoothing.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "imaging/exceptions.h"

namespace Corvane {

void TentKernel(vigra::Kernel1D<double>& kernel, int n, bool normalise)
{
    // The check comes before the kernel is touched, so a rejected n leaves the kernel as it was.
    if (n < 1 || n % 2 == 0) ThrowImageFilterError();
    const int k = (n - 1) / 2;
    kernel.initExplicitly(-k, k);
    // For n = 5, k = 2 and the taps are 1/3, 2/3, 1, 2/3, 1/3, which sum to 3; normalised they
    // become 1/9, 2/9, 3/9, 2/9, 1/9.
    for (int j = -k; j <= k; ++j) kernel[j] = static_cast<double>(k + 1 - std::abs(j)) / (k + 1);
    // The image library's own normalisation (multiply by 1 / sum) decides the last bits of the taps.
    if (normalise) kernel.normalize(1.0);
    kernel.setBorderTreatment(vigra::BORDER_TREATMENT_REFLECT);
}

void ConvolveSeparableChecked(vigra::BImage& destination, const vigra::BImage& source,
                              const vigra::Kernel1D<double>& kernelX, const vigra::Kernel1D<double>& kernelY)
{
    const std::ptrdiff_t lengthX = kernelX.size();
    const std::ptrdiff_t lengthY = kernelY.size();
    // Every check comes before the zero map and the resize, so a throw leaves the destination
    // untouched.
    if (lengthX == 0 && lengthY == 0) ThrowImageFilterError();
    if (lengthX > source.width() || lengthY > source.height()) ThrowImageFilterError();
    if (lengthX % 2 == 0 || lengthY % 2 == 0) ThrowImageFilterError();

    // Remember the zeros first: destination may be the source itself.
    std::vector<bool> zero(static_cast<std::size_t>(source.width() * source.height()));
    {
        std::size_t i = 0;
        // The index follows the image's iteration order, which is the same order the loop over the
        // destination uses below.
        for (auto it = source.begin(); it != source.end(); ++it, ++i) zero[i] = (*it == 0);
    }

    // The row pass keeps its fractional sums in doubles, so rounding happens only once, at the
    // 8-bit store of the column pass.
    vigra::DImage along(source.width(), source.height(), vigra::SkipInitialization);
    vigra::separableConvolveX(vigra::srcImageRange(source), vigra::destImage(along),
                              vigra::kernel1d(kernelX, vigra::BORDER_TREATMENT_REFLECT));
    // When the destination is the source itself, the sizes match and nothing is resized.
    if (destination.width() != source.width() || destination.height() != source.height())
        destination.resize(source.width(), source.height());
    // The store into 8 bits adds 0.5, truncates and clamps to 0..255.
    vigra::separableConvolveY(vigra::srcImageRange(along), vigra::destImage(destination),
                              vigra::kernel1d(kernelY, vigra::BORDER_TREATMENT_REFLECT));

    std::size_t i = 0;
    // Zeros are restored after rounding, so a zero pixel whose neighbours are bright still ends as
    // 0.
    for (auto it = destination.begin(); it != destination.end(); ++it, ++i)
        if (zero[i]) *it = 0;
}

void TentSmoothImage(int stripHeight, vigra::BImage& image)
{
    // For stripHeight 72: 5 * 72 / 72 = 5, so 2 * 5 + 1 = 11 taps; any stripHeight below 15 gives
    // 1 tap. A negative height gives a count below 1, and long long keeps 5 * stripHeight from
    // overflowing.
    const long long taps = 2 * ((5LL * stripHeight) / 72) + 1;
    // An empty image has height 0, so every tap count is rejected before anything changes.
    if (taps < 1 || taps > image.height()) ThrowImageFilterError();
    vigra::Kernel1D<double> tent;
    TentKernel(tent, static_cast<int>(taps), true);
    vigra::Kernel1D<double> identity;
    // A single tap of 1 at offset 0 leaves each row as it is, so only the columns are smoothed.
    identity.initExplicitly(0, 0) = 1.0;
    identity.setBorderTreatment(vigra::BORDER_TREATMENT_REFLECT);

    vigra::BImage smoothed;
    ConvolveSeparableChecked(smoothed, image, identity, tent);
    std::copy(smoothed.begin(), smoothed.end(), image.begin());  // copy back: views on image stay valid
}

}  // namespace Corvane
