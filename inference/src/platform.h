// Build settings that callers may test, as ncnn's own header provides them.
#ifndef NCNN_PLATFORM_H
#define NCNN_PLATFORM_H

#define NCNN_STDIO 1
#define NCNN_STRING 1
#define NCNN_VULKAN 1
#define NCNN_PIXEL 1
#define NCNN_BF16 0
#define NCNN_INT8 0

#include <stdio.h>

#define NCNN_LOGE(...)                \
    do                                \
    {                                 \
        fprintf(stderr, __VA_ARGS__); \
        fprintf(stderr, "\n");        \
    } while (0)

#endif // NCNN_PLATFORM_H
