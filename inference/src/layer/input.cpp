#include "input.h"

namespace ncnn {

Input::Input()
{
}

} // namespace ncnn
