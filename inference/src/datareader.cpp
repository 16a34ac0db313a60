#include "datareader.h"

#include <string.h>

#include <string>

namespace ncnn {

DataReader::DataReader()
{
}

DataReader::~DataReader()
{
}

int DataReader::scan(const char* /*format*/, void* /*p*/) const
{
    return 0;
}

size_t DataReader::read(void* /*buf*/, size_t /*size*/) const
{
    return 0;
}

size_t DataReader::reference(size_t /*size*/, const void** /*buf*/) const
{
    return 0;
}

DataReaderFromStdio::DataReaderFromStdio(FILE* _fp)
    : fp(_fp)
{
}

DataReaderFromStdio::~DataReaderFromStdio()
{
}

int DataReaderFromStdio::scan(const char* format, void* p) const
{
    return fscanf(fp, format, p);
}

size_t DataReaderFromStdio::read(void* buf, size_t size) const
{
    return fread(buf, 1, size, fp);
}

DataReaderFromMemory::DataReaderFromMemory(const unsigned char*& _mem)
    : mem(_mem)
{
}

DataReaderFromMemory::~DataReaderFromMemory()
{
}

int DataReaderFromMemory::scan(const char* format, void* p) const
{
    // the same format with "%n" appended tells how far the scan went
    std::string fmt = format;
    fmt += "%n";
    int nconsumed = 0;
    int nscan = sscanf((const char*)mem, fmt.c_str(), p, &nconsumed);
    mem += nconsumed;
    return nconsumed > 0 ? nscan : 0;
}

size_t DataReaderFromMemory::read(void* buf, size_t size) const
{
    memcpy(buf, mem, size);
    mem += size;
    return size;
}

size_t DataReaderFromMemory::reference(size_t size, const void** buf) const
{
    *buf = mem;
    mem += size;
    return size;
}

} // namespace ncnn
