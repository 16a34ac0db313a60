// Numpy-style axis numbers of a tensor mapped onto its storage order.
#ifndef NCNN_KERNELS_TENSOR_AXIS_H
#define NCNN_KERNELS_TENSOR_AXIS_H

namespace ncnn {

// the axis (negative counts from the end) as 0 c, 1 d, 2 h, 3 w; -1 when
// the tensor has no such axis
static inline int storage_axis(int dims, int axis)
{
    static const int map[4][4] = {{3, -1, -1, -1}, {2, 3, -1, -1}, {0, 2, 3, -1}, {0, 1, 2, 3}};
    if (dims < 1 || dims > 4)
        return -1;
    int a = axis < 0 ? axis + dims : axis;
    if (a < 0 || a >= dims)
        return -1;
    return map[dims - 1][a];
}

} // namespace ncnn

#endif // NCNN_KERNELS_TENSOR_AXIS_H
