// The seeded synthetic eye under the names the tests use. The generator itself belongs to the simulated
// camera (platform/capture/synthetic_eye.h), which draws its frames with it.
#pragma once

#include "platform/capture/iris_texture.h"
#include "platform/capture/seeded_random.h"
#include "platform/capture/synthetic_eye.h"
#include "testsupport/image_io.h"

namespace Corvane {
namespace testsupport {

using Platform::Capture::CaptureOf;
using Platform::Capture::Eyelid;
using Platform::Capture::EyeOf;
using Platform::Capture::GaussianSource;
using Platform::Capture::Highlight;
using Platform::Capture::IrisTexture;
using Platform::Capture::kIrisGreyMax;
using Platform::Capture::kIrisGreyMin;
using Platform::Capture::kMaxNonHighlightGrey;
using Platform::Capture::MakeSyntheticEye;
using Platform::Capture::StandardLowerLid;
using Platform::Capture::StandardUpperLid;
using Platform::Capture::SyntheticEyeParams;
using Platform::Capture::TissueLayout;
using Platform::Capture::UniformIn;
using Platform::Capture::UniformOpen01;

}  // namespace testsupport
}  // namespace Corvane
