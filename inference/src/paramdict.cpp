/*
 * Keeps a layer's parameters in a fixed table of slots indexed by id and fills it from a text or a
 * binary graph. Both loaders clear the table, then read pairs of id and value until the text
 * yields no further integer or the binary end mark appears. Large negative ids mark arrays and, in
 * binary, strings. The getters test a slot's type code only for zero, which selects the caller's
 * default. A failed load returns a negative number and keeps the slots read before the error.
 */
#include "paramdict.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "datareader.h"

namespace ncnn {

class ParamDictPrivate
{
public:
    // Type codes: 0 unset, 1 a binary scalar that may be int or float, 2 int, 3 float, 4 an array
    // of unknown element kind, 5 int array, 6 float array, 7 string.
    struct Slot
    {
        int type;
        union
        {
            int i;
            float f;
        };
        Mat v;
        std::string s;
    };

    Slot params[NCNN_MAX_PARAM_COUNT];
};

ParamDict::ParamDict()
    : d(new ParamDictPrivate)
{
    // Slot gives type and the number no initial value, so they are indeterminate after new; every
    // slot must read as unset before the first get.
    clear();
}

ParamDict::~ParamDict()
{
    delete d;
}

ParamDict::ParamDict(const ParamDict& rhs)
    : d(new ParamDictPrivate)
{
    for (int i = 0; i < NCNN_MAX_PARAM_COUNT; i++)
        d->params[i] = rhs.d->params[i];
}

ParamDict& ParamDict::operator=(const ParamDict& rhs)
{
    if (this == &rhs)
        return *this;
    for (int i = 0; i < NCNN_MAX_PARAM_COUNT; i++)
        d->params[i] = rhs.d->params[i];
    return *this;
}

int ParamDict::type(int id) const
{
    return d->params[id].type;
}

// Any nonzero type counts as set, and the bits come back without conversion: a slot holding float
// 1.0 gives 1065353216 here. Callers must ask for the kind that was stored.
int ParamDict::get(int id, int def) const
{
    return d->params[id].type ? d->params[id].i : def;
}

float ParamDict::get(int id, float def) const
{
    return d->params[id].type ? d->params[id].f : def;
}

Mat ParamDict::get(int id, const Mat& def) const
{
    return d->params[id].type ? d->params[id].v : def;
}

std::string ParamDict::get(int id, const std::string& def) const
{
    return d->params[id].type ? d->params[id].s : def;
}

void ParamDict::set(int id, int i)
{
    d->params[id].type = 2;
    d->params[id].i = i;
}

void ParamDict::set(int id, float f)
{
    d->params[id].type = 3;
    d->params[id].f = f;
}

void ParamDict::set(int id, const Mat& v)
{
    d->params[id].type = 4;
    d->params[id].v = v;
}

void ParamDict::set(int id, const std::string& s)
{
    d->params[id].type = 7;
    d->params[id].s = s;
}

// Resets arrays and strings as well as the type, so nothing from an earlier load remains when the
// same object is loaded again.
void ParamDict::clear()
{
    for (int i = 0; i < NCNN_MAX_PARAM_COUNT; i++)
    {
        d->params[i].type = 0;
        d->params[i].i = 0;
        d->params[i].v = Mat();
        d->params[i].s.clear();
    }
}

namespace {

// A dot or an exponent makes a token a float, so 1e5 is one while 100000 is an int. The bound of
// 16 matches the scan buffers: 15 characters plus the terminator.
bool vstr_is_float(const char vstr[16])
{
    for (int j = 0; j < 16 && vstr[j] != '\0'; j++)
    {
        if (vstr[j] == '.' || tolower(vstr[j]) == 'e')
            return true;
    }
    return false;
}

bool vstr_is_string(const char vstr[16])
{
    return isalpha((unsigned char)vstr[0]) || vstr[0] == '\"';
}

// The graph files' own float syntax, evaluated in double the way the files'
// writer expects: integer and fraction digits in 32-bit counters, then a
// power-of-ten scale.
float vstr_to_float(const char vstr[16])
{
    // For -1.5e-3 the steps give v1 = 1 and v2 = 5 over pow10 = 10, so v = 1.5; the exponent 3
    // builds scale = 1000, and dividing, then negating, gives -0.0015.
    double v = 0.0;
    const char* p = vstr;

    bool sign = *p != '-';
    if (*p == '+' || *p == '-')
        p++;

    unsigned int v1 = 0;
    while (isdigit((unsigned char)*p))
    {
        v1 = v1 * 10 + (*p - '0');
        p++;
    }
    v = (double)v1;

    if (*p == '.')
    {
        p++;
        unsigned int pow10 = 1;
        unsigned int v2 = 0;
        while (isdigit((unsigned char)*p))
        {
            v2 = v2 * 10 + (*p - '0');
            pow10 *= 10;
            p++;
        }
        v += v2 / (double)pow10;
    }

    if (*p == 'e' || *p == 'E')
    {
        p++;
        bool fact = *p != '-';
        if (*p == '+' || *p == '-')
            p++;

        unsigned int expon = 0;
        while (isdigit((unsigned char)*p))
        {
            expon = expon * 10 + (*p - '0');
            p++;
        }

        double scale = 1.0;
        // Steps of eight save multiplications: an exponent of 10 takes one 1e8 and two tens.
        while (expon >= 8)
        {
            scale *= 1e8;
            expon -= 8;
        }
        while (expon > 0)
        {
            scale *= 10.0;
            expon -= 1;
        }

        v = fact ? v * scale : v / scale;
    }

    return sign ? (float)v : (float)-v;
}

// parses a number token; false when it is not one
bool parse_number(const char vstr[16], bool is_float, float* f, int* i)
{
    // Only the output chosen by is_float is written; the other keeps its old value, so callers
    // must pick by the same flag.
    if (is_float)
    {
        *f = vstr_to_float(vstr);
        return true;
    }
    return sscanf(vstr, "%d", i) == 1;
}

} // namespace

int ParamDict::load_param(const DataReader& dr)
{
    clear();

    int id = 0;
    // The loop ends at the end of the input or at a word that does not start as a number, such as
    // the type name of the next layer.
    while (dr.scan("%d=", &id) == 1)
    {
        // The text form writes an array with id n as -23300 - n, so -23303 becomes 3.
        bool is_array = id <= -23300;
        if (is_array)
            id = -id - 23300;

        if (id < 0 || id >= NCNN_MAX_PARAM_COUNT)
        {
            fprintf(stderr, "id < NCNN_MAX_PARAM_COUNT failed (id=%d, NCNN_MAX_PARAM_COUNT=%d)\n", id, NCNN_MAX_PARAM_COUNT);
            return -1;
        }

        ParamDictPrivate::Slot& slot = d->params[id];

        if (is_array)
        {
            int len = 0;
            if (dr.scan("%d", &len) != 1)
            {
                fprintf(stderr, "ParamDict read array length failed\n");
                return -1;
            }
            // Bounds the length before allocating: 1 << 24 elements of four bytes come to 64 MiB.
            if (len < 0 || len > (1 << 24))
            {
                fprintf(stderr, "ParamDict read array length failed\n");
                return -1;
            }

            slot.v.create(len);
            if (len > 0 && slot.v.empty())
                return -100;

            bool last_is_float = false;
            for (int j = 0; j < len; j++)
            {
                char vstr[16];
                // Each element brings its leading comma, so -23303=2,7,9 reads length 2, then 7
                // and 9.
                if (dr.scan(",%15[^,\n ]", vstr) != 1)
                {
                    fprintf(stderr, "ParamDict read array element failed\n");
                    return -1;
                }

                last_is_float = vstr_is_float(vstr);
                if (!parse_number(vstr, last_is_float, &((float*)slot.v)[j], &((int*)slot.v)[j]))
                {
                    fprintf(stderr, "ParamDict parse array element failed\n");
                    return -1;
                }
            }
            slot.type = last_is_float ? 6 : 5;
            continue;
        }

        char vstr[16];
        char comma[4];
        if (dr.scan("%15[^,\n ]", vstr) != 1)
        {
            fprintf(stderr, "ParamDict read value failed\n");
            return -1;
        }

        if (vstr_is_string(vstr))
        {
            // the token so far, then the rest of the string
            std::string s = vstr;
            bool quoted = vstr[0] == '\"';
            // A quoted string may hold spaces and commas, where the first scan stops. For "a b"
            // the token is "a, the second scan adds the space and b, and the closing quote is
            // consumed on its own; left in the stream, it would end the id loop early.
            if (quoted)
            {
                s = s.substr(1);
                size_t end = s.find('\"');
                if (end != std::string::npos)
                {
                    s = s.substr(0, end);
                }
                else
                {
                    char rest[256];
                    rest[0] = '\0';
                    if (dr.scan("%255[^\"\n]", rest) == 1)
                        s += rest;
                    char quote[2];
                    dr.scan("%1[\"]", quote);
                }
            }
            else
            {
                // Without quotes the string runs to a space or newline, so commas belong to it:
                // a,b is one value, not a list.
                char rest[256];
                rest[0] = '\0';
                if (dr.scan("%255[^\n ]", rest) == 1)
                    s += rest;
            }
            // Token and rest together can reach 270 characters; 255 is also the longest string the
            // binary loader accepts.
            if (s.size() > 255)
            {
                fprintf(stderr, "string too long (id=%d)\n", id);
                return -1;
            }
            slot.type = 7;
            slot.s = s;
            continue;
        }

        bool is_float = vstr_is_float(vstr);

        // A comma directly after the value starts a list that has no length prefix; otherwise the
        // value is a scalar.
        if (dr.scan("%1[,]", comma) == 1)
        {
            // id=v1,v2,... ; the first element decides the type
            std::vector<char> elements_are_float;
            std::vector<float> fvals;
            std::vector<int> ivals;
            float f = 0.f;
            int i = 0;
            if (!parse_number(vstr, is_float, &f, &i))
            {
                fprintf(stderr, "ParamDict parse array element failed\n");
                return -1;
            }
            // Each element is kept in both forms because the first token fixes the type for the
            // whole list: 1,2.5,4 is stored as ints 1, 2 and 4, while 1.0,2 is stored as floats
            // 1.0 and 2.0.
            fvals.push_back(is_float ? f : (float)i);
            ivals.push_back(is_float ? (int)f : i);
            for (;;)
            {
                char estr[16];
                if (dr.scan("%15[^,\n ]", estr) != 1)
                {
                    fprintf(stderr, "ParamDict read array element failed\n");
                    return -1;
                }
                bool efloat = vstr_is_float(estr);
                if (!parse_number(estr, efloat, &f, &i))
                {
                    fprintf(stderr, "ParamDict parse array element failed\n");
                    return -1;
                }
                fvals.push_back(efloat ? f : (float)i);
                ivals.push_back(efloat ? (int)f : i);
                if (dr.scan("%1[,]", comma) != 1)
                    break;
            }
            int len = (int)fvals.size();
            slot.v.create(len);
            if (slot.v.empty())
                return -100;
            for (int j = 0; j < len; j++)
            {
                if (is_float)
                    ((float*)slot.v)[j] = fvals[j];
                else
                    ((int*)slot.v)[j] = ivals[j];
            }
            slot.type = is_float ? 6 : 5;
            continue;
        }

        if (!parse_number(vstr, is_float, &slot.f, &slot.i))
        {
            fprintf(stderr, "ParamDict parse value failed\n");
            return -1;
        }
        slot.type = is_float ? 3 : 2;
    }

    return 0;
}

int ParamDict::load_param_bin(const DataReader& dr)
{
    clear();

    int id = 0;
    for (;;)
    {
        if (dr.read(&id, sizeof(int)) != sizeof(int))
        {
            fprintf(stderr, "ParamDict read id failed\n");
            return -1;
        }
        // Has to come before the range check, which would reject the end mark as a negative id.
        if (id == -233)
            break;

        // Strings are written as -23400 - n and arrays as -23300 - n. The string test goes first
        // because string ids also satisfy the array test: -23405 is string 5, -23305 is array 5.
        bool is_string = id <= -23400;
        bool is_array = !is_string && id <= -23300;
        if (is_string)
            id = -id - 23400;
        else if (is_array)
            id = -id - 23300;

        if (id < 0 || id >= NCNN_MAX_PARAM_COUNT)
        {
            fprintf(stderr, "id < NCNN_MAX_PARAM_COUNT failed (id=%d, NCNN_MAX_PARAM_COUNT=%d)\n", id, NCNN_MAX_PARAM_COUNT);
            return -1;
        }

        ParamDictPrivate::Slot& slot = d->params[id];

        if (is_string)
        {
            int len = 0;
            if (dr.read(&len, sizeof(int)) != sizeof(int) || len < 0 || len > 255)
            {
                fprintf(stderr, "ParamDict read string length failed\n");
                return -1;
            }
            char buf[260];
            // Strings are padded to four bytes: a length of 5 reads 8 bytes and keeps 5. The
            // longest, 255, pads to 256 and fits buf.
            size_t padded = alignSize(len, 4);
            if (dr.read(buf, padded) != padded)
            {
                fprintf(stderr, "ParamDict read string failed\n");
                return -1;
            }
            slot.type = 7;
            slot.s = std::string(buf, len);
        }
        else if (is_array)
        {
            int len = 0;
            if (dr.read(&len, sizeof(int)) != sizeof(int) || len < 0 || len > (1 << 24))
            {
                fprintf(stderr, "ParamDict read array length failed\n");
                return -1;
            }
            slot.v.create(len);
            if (len > 0 && slot.v.empty())
                return -100;
            if (dr.read(slot.v.data, (size_t)len * 4) != (size_t)len * 4)
            {
                fprintf(stderr, "ParamDict read array element failed\n");
                return -1;
            }
            // The raw bytes do not tell ints from floats, so the type stays neutral and the reader
            // of the array picks the view.
            slot.type = 4;
        }
        else
        {
            if (dr.read(&slot.i, 4) != 4)
            {
                fprintf(stderr, "ParamDict read value failed\n");
                return -1;
            }
            // The four bytes sit in the union as read, and the getter that is called decides
            // whether they are an int or a float.
            slot.type = 1;
        }
    }

    return 0;
}

} // namespace ncnn
