// One named tensor slot of a network graph: which layer makes it, which
// layer reads it last, and the shape the graph file hints for it.
#ifndef NCNN_BLOB_H
#define NCNN_BLOB_H

#include <string>

#include "mat.h"
#include "platform.h"

namespace ncnn {

class Blob
{
public:
    Blob()
        : producer(-1), consumer(-1)
    {
    }

#if NCNN_STRING
    std::string name;
#endif
    // layer index that writes the blob, -1 for none
    int producer;
    // the last layer index that reads it, -1 for none (a network output)
    int consumer;
    // data-less shape hint (param id 30); dims 0 when the file gives none
    Mat shape;
};

} // namespace ncnn

#endif // NCNN_BLOB_H
