// The engine's exception family: one class per area, each carrying one text.
#pragma once

#include <exception>
#include <string>

namespace Corvane {
namespace Utils {

// Base of every area error. what() returns the text composed at the throw site, or "CAUSE".
class CBasicException : public std::exception {
public:
    explicit CBasicException(std::string text = "CAUSE") : m_text(std::move(text)) {}
    ~CBasicException() override = default;
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

class CUtilsError : public CBasicException {
public:
    using CBasicException::CBasicException;
};

}  // namespace Utils

#define CORVANE_AREA_ERROR(area, name)                     \
    namespace area {                                       \
    class name : public ::Corvane::Utils::CBasicException { \
    public:                                                \
        using CBasicException::CBasicException;            \
    };                                                     \
    }

CORVANE_AREA_ERROR(Image, CImageError)
CORVANE_AREA_ERROR(ImageFilter, CImageFilterError)
CORVANE_AREA_ERROR(Statistics, CStatisticsError)
CORVANE_AREA_ERROR(Segmentation, CSegmentationError)
CORVANE_AREA_ERROR(EyelidFinder, CEyelidFinderError)
CORVANE_AREA_ERROR(Template, CTemplateError)
CORVANE_AREA_ERROR(TemplateIO, CTemplateIOError)

#undef CORVANE_AREA_ERROR

// Raise the named area error with the text "CAUSE"; for sites with nothing more to say.
[[noreturn]] void ThrowUtilsError();
[[noreturn]] void ThrowImageError();
[[noreturn]] void ThrowImageFilterError();

}  // namespace Corvane
