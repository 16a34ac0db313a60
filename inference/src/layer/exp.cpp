#include "exp.h"

namespace ncnn {

Exp::Exp()
{
}

} // namespace ncnn
