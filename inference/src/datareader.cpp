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

namespace {

// sscanf measures its whole input first, so scanning a long graph item by
// item from the start of the text would take time quadratic in its length.
// The items a graph is read with never reach past the end of the line their
// first non-blank character is on, so that line (capped for very long lines)
// is enough to scan.
const size_t SCAN_WINDOW_CAP = 1024;

int scan_text(const char* text, const char* fmt, void* p, int* nconsumed)
{
    *nconsumed = 0;
    return sscanf(text, fmt, p, nconsumed);
}

} // namespace

int DataReaderFromMemory::scan(const char* format, void* p) const
{
    // the same format with "%n" appended tells how far the scan went
    std::string fmt = format;
    fmt += "%n";

    const char* text = (const char*)mem;
    const char* start = text;
    while (*start == ' ' || (*start >= '\t' && *start <= '\r'))
        start++;
    const char* end = start;
    while (*end != '\0' && *end != '\n' && (size_t)(end - start) < SCAN_WINDOW_CAP)
        end++;
    const bool capped = *end != '\0' && *end != '\n';
    if (*end == '\n')
        end++;

    int nconsumed = 0;
    int nscan;
    if (*end == '\0')
    {
        nscan = scan_text(text, fmt.c_str(), p, &nconsumed);
    }
    else
    {
        const std::string window(text, end);
        nscan = scan_text(window.c_str(), fmt.c_str(), p, &nconsumed);
        // a very long item may need more than the capped window
        if (capped && (nconsumed == 0 || (size_t)nconsumed >= window.size()))
            nscan = scan_text(text, fmt.c_str(), p, &nconsumed);
    }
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
