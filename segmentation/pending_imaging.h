// Stand-in for image-library types that are not merged yet; removed when they are.
#pragma once

namespace Corvane {

struct Point2i {
    int x = 0;
    int y = 0;
};

}  // namespace Corvane
