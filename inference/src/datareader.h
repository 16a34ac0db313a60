// Where graphs and weights are read from: a file or a block of memory.
#ifndef NCNN_DATAREADER_H
#define NCNN_DATAREADER_H

#include <stddef.h>
#include <stdio.h>

namespace ncnn {

class DataReader
{
public:
    DataReader();
    virtual ~DataReader();

    // parses one item with a scanf format, 1 on success
    virtual int scan(const char* format, void* p) const;
    // bytes read
    virtual size_t read(void* buf, size_t size) const;
    // points buf at the next `size` bytes without copying; 0 when unsupported
    virtual size_t reference(size_t size, const void** buf) const;
};

class DataReaderFromStdio : public DataReader
{
public:
    explicit DataReaderFromStdio(FILE* fp);
    virtual ~DataReaderFromStdio();

    virtual int scan(const char* format, void* p) const;
    virtual size_t read(void* buf, size_t size) const;

private:
    DataReaderFromStdio(const DataReaderFromStdio&);
    DataReaderFromStdio& operator=(const DataReaderFromStdio&);

    FILE* fp;
};

// Reads from memory and moves the caller's pointer along.
class DataReaderFromMemory : public DataReader
{
public:
    explicit DataReaderFromMemory(const unsigned char*& mem);
    virtual ~DataReaderFromMemory();

    virtual int scan(const char* format, void* p) const;
    virtual size_t read(void* buf, size_t size) const;
    virtual size_t reference(size_t size, const void** buf) const;

private:
    DataReaderFromMemory(const DataReaderFromMemory&);
    DataReaderFromMemory& operator=(const DataReaderFromMemory&);

    const unsigned char*& mem;
};

} // namespace ncnn

#endif // NCNN_DATAREADER_H
