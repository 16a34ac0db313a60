#include "innerproduct.h"

namespace ncnn {

InnerProduct::InnerProduct()
{
}

} // namespace ncnn
