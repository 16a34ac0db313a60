// Numbered layer parameters: integers, floats, arrays and strings by id.
#ifndef NCNN_PARAMDICT_H
#define NCNN_PARAMDICT_H

#include <string>

#include "mat.h"

// ids 0 .. NCNN_MAX_PARAM_COUNT-1
#define NCNN_MAX_PARAM_COUNT 32

namespace ncnn {

class DataReader;

class ParamDictPrivate;
class ParamDict
{
public:
    ParamDict();
    virtual ~ParamDict();
    ParamDict(const ParamDict&);
    ParamDict& operator=(const ParamDict&);

    // 0 unset, 1 raw 32 bits, 2 int, 3 float, 4 array, 5 int array, 6 float array, 7 string
    int type(int id) const;

    // the stored bits, not a conversion: an int read as float is reinterpreted
    int get(int id, int def) const;
    float get(int id, float def) const;
    Mat get(int id, const Mat& def) const;
    std::string get(int id, const std::string& def) const;

    void set(int id, int i);
    void set(int id, float f);
    void set(int id, const Mat& v);
    void set(int id, const std::string& s);

    void clear();

    // the `id=value` items of one .param line; 0 on success
    int load_param(const DataReader& dr);
    // the binary form, ended by -233
    int load_param_bin(const DataReader& dr);

private:
    ParamDictPrivate* const d;
};

} // namespace ncnn

#endif // NCNN_PARAMDICT_H
