/*
 * Convolves block by block in three phases: input tiles are transformed into V, 64 independent
 * matrix products of the transformed weights with V fill C, and C is transformed back into output
 * pixels. The index e = i * 8 + j, with i the vertical and j the horizontal position, means the
 * same in the weights, V and C, so all transforms must keep that numbering. Bias and activation
 * are applied only in the last phase. The weights must be transformed beforehand, and the
 * workspace must be sized for the same problem, because make_layout decides where C starts.
 */
#include "winograd63_avx2.h"

#include <immintrin.h>

#include <algorithm>

#include "conv_activation_avx2.h"
#include "gemm_avx2.h"

namespace ncnn {

namespace {

// tiles per block: the block's transformed input and products (64 floats
// per tile and channel each) stay within this many floats, about the size
// of a shared L3
const size_t BLOCK_FLOATS = 2 * 1024 * 1024;
// output channels per product task, so a task's weights stay in L2
const int ROWS_PER_TASK = 96;

static inline int round_up(int n, int m)
{
    return (n + m - 1) / m * m;
}

// Unpacks and shuffles transpose the 4x4 blocks inside the 128-bit halves; the permutes then join
// low halves (0x20) into rows 0 to 3 and high halves (0x31) into rows 4 to 7. It can work in place
// because r is fully read before it is written.
static inline void transpose8(__m256 r[8])
{
    __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]);
    __m256 t1 = _mm256_unpackhi_ps(r[0], r[1]);
    __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]);
    __m256 t3 = _mm256_unpackhi_ps(r[2], r[3]);
    __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]);
    __m256 t5 = _mm256_unpackhi_ps(r[4], r[5]);
    __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]);
    __m256 t7 = _mm256_unpackhi_ps(r[6], r[7]);
    __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44);
    __m256 s1 = _mm256_shuffle_ps(t0, t2, 0xee);
    __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44);
    __m256 s3 = _mm256_shuffle_ps(t1, t3, 0xee);
    __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44);
    __m256 s5 = _mm256_shuffle_ps(t4, t6, 0xee);
    __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44);
    __m256 s7 = _mm256_shuffle_ps(t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// r = B^T d for the eight interpolation points 0, +-1, +-2, +-1/2, inf
static inline void input_transform8(const __m256 d[8], __m256 r[8])
{
    const __m256 c0_25 = _mm256_set1_ps(0.25f);
    const __m256 c0_5 = _mm256_set1_ps(0.5f);
    const __m256 c1_25 = _mm256_set1_ps(1.25f);
    const __m256 c2 = _mm256_set1_ps(2.f);
    const __m256 c2_5 = _mm256_set1_ps(2.5f);
    const __m256 c4 = _mm256_set1_ps(4.f);
    const __m256 c4_25 = _mm256_set1_ps(4.25f);
    const __m256 c5 = _mm256_set1_ps(5.f);
    const __m256 c5_25 = _mm256_set1_ps(5.25f);

    r[0] = _mm256_fmadd_ps(c5_25, _mm256_sub_ps(d[4], d[2]), _mm256_sub_ps(d[0], d[6]));
    r[7] = _mm256_fmadd_ps(c5_25, _mm256_sub_ps(d[3], d[5]), _mm256_sub_ps(d[7], d[1]));

    // Points of opposite sign share an even part (t1) and an odd part (t2), so one sum and one
    // difference serve both; the two pairs below work alike. Eight ones give t1 = t2 = 2 - 4.25 =
    // -2.25, hence r[1] = -4.5 and 0 in the other seven.
    __m256 t1 = _mm256_fnmadd_ps(c4_25, d[4], _mm256_add_ps(d[2], d[6]));
    __m256 t2 = _mm256_fnmadd_ps(c4_25, d[3], _mm256_add_ps(d[1], d[5]));
    r[1] = _mm256_add_ps(t1, t2);
    r[2] = _mm256_sub_ps(t1, t2);

    __m256 t3 = _mm256_fnmadd_ps(c1_25, d[4], _mm256_fmadd_ps(c0_25, d[2], d[6]));
    __m256 t4 = _mm256_fmadd_ps(c2, d[5], _mm256_fnmadd_ps(c2_5, d[3], _mm256_mul_ps(c0_5, d[1])));
    r[3] = _mm256_add_ps(t3, t4);
    r[4] = _mm256_sub_ps(t3, t4);

    __m256 t5 = _mm256_fnmadd_ps(c5, d[4], _mm256_fmadd_ps(c4, d[2], d[6]));
    __m256 t6 = _mm256_fmadd_ps(c0_5, d[5], _mm256_fnmadd_ps(c2_5, d[3], _mm256_mul_ps(c2, d[1])));
    r[5] = _mm256_add_ps(t5, t6);
    r[6] = _mm256_sub_ps(t5, t6);
}

// o = A^T m, six outputs from eight products
static inline void output_transform8(const __m256 m[8], __m256 o[6])
{
    // With input and kernel all ones, m[1] = -4.5 * (-2/3) = 3 and the other products are 0. Then
    // a1 = b1 = 3 and all six outputs are 3, the sum of the three taps.
    __m256 a1 = _mm256_add_ps(m[1], m[2]);
    __m256 b1 = _mm256_sub_ps(m[1], m[2]);
    __m256 a2 = _mm256_add_ps(m[3], m[4]);
    __m256 b2 = _mm256_sub_ps(m[3], m[4]);
    __m256 a3 = _mm256_add_ps(m[5], m[6]);
    __m256 b3 = _mm256_sub_ps(m[5], m[6]);

    o[0] = _mm256_add_ps(_mm256_add_ps(m[0], a1), _mm256_add_ps(a2, a3));
    o[1] = _mm256_fmadd_ps(_mm256_set1_ps(0.5f), b3, _mm256_fmadd_ps(_mm256_set1_ps(2.f), b2, b1));
    o[2] = _mm256_fmadd_ps(_mm256_set1_ps(0.25f), a3, _mm256_fmadd_ps(_mm256_set1_ps(4.f), a2, a1));
    o[3] = _mm256_fmadd_ps(_mm256_set1_ps(0.125f), b3, _mm256_fmadd_ps(_mm256_set1_ps(8.f), b2, b1));
    o[4] = _mm256_fmadd_ps(_mm256_set1_ps(0.0625f), a3, _mm256_fmadd_ps(_mm256_set1_ps(16.f), a2, a1));
    o[5] = _mm256_add_ps(_mm256_fmadd_ps(_mm256_set1_ps(0.03125f), b3, _mm256_fmadd_ps(_mm256_set1_ps(32.f), b2, b1)), m[7]);
}

// k = G g, eight values from three kernel taps
static inline void kernel_transform3(const __m256 g[3], __m256 k[8])
{
    // g[0] and g[2] form the part that is equal at a point and its negative, g[1] the part that
    // changes sign, so each pair computes them once.
    const __m256 sum02 = _mm256_add_ps(g[0], g[2]);
    k[0] = g[0];
    k[1] = _mm256_mul_ps(_mm256_set1_ps(-2.f / 9), _mm256_add_ps(sum02, g[1]));
    k[2] = _mm256_mul_ps(_mm256_set1_ps(-2.f / 9), _mm256_sub_ps(sum02, g[1]));
    __m256 e3 = _mm256_fmadd_ps(_mm256_set1_ps(1.f / 90), g[0], _mm256_mul_ps(_mm256_set1_ps(2.f / 45), g[2]));
    __m256 o3 = _mm256_mul_ps(_mm256_set1_ps(1.f / 45), g[1]);
    k[3] = _mm256_add_ps(e3, o3);
    k[4] = _mm256_sub_ps(e3, o3);
    __m256 e5 = _mm256_fmadd_ps(_mm256_set1_ps(32.f / 45), g[0], _mm256_mul_ps(_mm256_set1_ps(8.f / 45), g[2]));
    __m256 o5 = _mm256_mul_ps(_mm256_set1_ps(16.f / 45), g[1]);
    k[5] = _mm256_add_ps(e5, o5);
    k[6] = _mm256_sub_ps(e5, o5);
    k[7] = g[2];
}

// Split of the work into tiles and blocks, derived the same way for sizing the workspace and for
// running the convolution.
struct Layout
{
    int tiles_x;
    int tiles;
    int block_tiles; // a multiple of 16
    // Size of V; C begins right after it in the workspace.
    size_t v_floats;
};

Layout make_layout(const Winograd63Problem& p)
{
    Layout l;
    // Tile counts round up: outw 20 gives 25 / 6 = 4 tiles, the last with only 2 columns in use.
    l.tiles_x = (p.outw + 5) / 6;
    l.tiles = l.tiles_x * ((p.outh + 5) / 6);
    const size_t per_tile = (size_t)64 * (p.inch + p.outch);
    // With inch = outch = 100 a tile takes 12800 floats, so 163 tiles fit and are cut to 160. The
    // floor of 16 keeps one full panel even when it exceeds the budget, and the cap keeps small
    // images from asking for unused workspace.
    int bt = (int)(BLOCK_FLOATS / per_tile) / 16 * 16;
    bt = std::max(bt, 16);
    bt = std::min(bt, round_up(l.tiles, 16));
    l.block_tiles = bt;
    l.v_floats = (size_t)64 * p.inch * bt;
    return l;
}

// Transformed input of 16 tiles of one channel, V[e][panel][ic][16]
void transform_input_panel(const Winograd63Problem& p, const Layout& l, int ic, int tile0, int panel,
                           int panels, float* V)
{
    const float* src = p.src + p.in_cstep * ic;
    for (int half = 0; half < 2; half++)
    {
        __m256 rows[8][8]; // [i][tile]: row combinations, lanes along x
        for (int lane = 0; lane < 8; lane++)
        {
            // tiles past the end repeat the last one; their results are dropped
            const int t = std::min(tile0 + half * 8 + lane, l.tiles - 1);
            // Tiles advance by 6 but read 8, so neighbours overlap by 2 pixels. With pad_left 1,
            // tile column 1 starts at sx = 5 and reads 5 to 12.
            const int sx = (t % l.tiles_x) * 6 - p.pad_left;
            const int sy = (t / l.tiles_x) * 6 - p.pad_top;

            __m256 d[8];
            // Direct loads need all 64 pixels inside the input; otherwise the tile is gathered
            // pixel by pixel.
            if (sx >= 0 && sy >= 0 && sx + 8 <= p.w && sy + 8 <= p.h)
            {
                const float* s = src + (size_t)sy * p.w + sx;
                for (int r = 0; r < 8; r++)
                    d[r] = _mm256_loadu_ps(s + (size_t)r * p.w);
            }
            else
            {
                float patch[8][8];
                for (int r = 0; r < 8; r++)
                {
                    const int y = sy + r;
                    for (int x = 0; x < 8; x++)
                    {
                        const int xx = sx + x;
                        patch[r][x] = (y >= 0 && y < p.h && xx >= 0 && xx < p.w) ? src[(size_t)y * p.w + xx] : p.pad_value;
                    }
                }
                for (int r = 0; r < 8; r++)
                    d[r] = _mm256_loadu_ps(patch[r]);
            }

            __m256 t8[8];
            // The first pass combines the 8 rows of one tile; the second, after the transpose,
            // combines the columns of eight tiles at once.
            input_transform8(d, t8);
            for (int i = 0; i < 8; i++)
                rows[i][lane] = t8[i];
        }

        for (int i = 0; i < 8; i++)
        {
            transpose8(rows[i]); // lanes along tiles now
            __m256 u[8];
            input_transform8(rows[i], u);
            for (int j = 0; j < 8; j++)
            {
                const int e = i * 8 + j;
                // panels is the capacity of a full block, not the number in use, so a short last
                // block keeps the strides the product phase computes.
                float* v = V + (((size_t)e * panels + panel) * p.inch + ic) * 16 + half * 8;
                _mm256_storeu_ps(v, u[j]);
            }
        }
    }
}

// Output tiles of 16 tiles of one channel from C[panel][oc][e][16]
void transform_output_panel(const Winograd63Problem& p, const Layout& l, int oc, int tile0, int panel,
                            const float* C)
{
    float* dst = p.dst + p.out_cstep * oc;
    const __m256 bias = _mm256_set1_ps(p.bias ? p.bias[oc] : 0.f);
    const bool vector_act = conv_activation_has_vector_form(p.act.type);
    const float* cp = C + ((size_t)panel * p.outch + oc) * 64 * 16;

    for (int half = 0; half < 2; half++)
    {
        // A second half made only of repeated tiles has nothing to write.
        if (tile0 + half * 8 >= l.tiles)
            break;

        // s[k][j]: columns reduced over rows
        __m256 s[6][8];
        for (int j = 0; j < 8; j++)
        {
            __m256 m[8];
            for (int i = 0; i < 8; i++)
                m[i] = _mm256_loadu_ps(cp + (i * 8 + j) * 16 + half * 8);
            __m256 o[6];
            output_transform8(m, o);
            for (int k = 0; k < 6; k++)
                s[k][j] = o[k];
        }

        for (int k = 0; k < 6; k++)
        {
            __m256 y[8];
            output_transform8(s[k], y);
            for (int x = 0; x < 6; x++)
            {
                // Bias is added here because the products start from zero; y[6] and y[7] only fill
                // up the transpose.
                y[x] = _mm256_add_ps(y[x], bias);
                if (vector_act)
                    y[x] = conv_activate_avx2(y[x], p.act);
            }
            y[6] = _mm256_setzero_ps();
            y[7] = _mm256_setzero_ps();
            transpose8(y); // y[lane]: output row k of that tile

            for (int lane = 0; lane < 8; lane++)
            {
                const int t = tile0 + half * 8 + lane;
                if (t >= l.tiles)
                    break;
                const int oy = (t / l.tiles_x) * 6 + k;
                if (oy >= p.outh)
                    continue;
                const int ox = (t % l.tiles_x) * 6;
                float* out = dst + (size_t)oy * p.outw + ox;
                // Cuts the last tile: outw 20 and ox 18 leave n = 2.
                const int n = std::min(6, p.outw - ox);
                if (n == 6)
                {
                    // Exactly 6 floats are stored, 4 and then 2, because the next two belong to
                    // the neighbouring tile, which another thread may be writing.
                    _mm_storeu_ps(out, _mm256_castps256_ps128(y[lane]));
                    _mm_storel_pi((__m64*)(out + 4), _mm256_extractf128_ps(y[lane], 1));
                }
                else
                {
                    float tmp[8];
                    _mm256_storeu_ps(tmp, y[lane]);
                    for (int x = 0; x < n; x++)
                        out[x] = tmp[x];
                }
                // Activations without a vector form run on the stored pixels, after the bias.
                if (!vector_act)
                    conv_activate_run(out, n, p.act);
            }
        }
    }
}

} // namespace

size_t winograd63_weight_floats(int inch, int outch)
{
    return (size_t)64 * outch * round_up(inch, 8);
}

void winograd63_transform_weights_avx2(const float* weight, int inch, int outch, float* transformed, int num_threads)
{
    const int icp = round_up(inch, 8);
    const int groups = icp / 8;

    #pragma omp parallel for schedule(static) num_threads(num_threads)
    // An item owns one output channel and 8 input channels, so items write disjoint pieces of the
    // 64 matrices. With inch 13 there are 2 groups, the second with 5 real lanes and 3 of zeros.
    for (int item = 0; item < outch * groups; item++)
    {
        const int oc = item / groups;
        const int ic0 = (item % groups) * 8;

        // lanes along input channels
        float taps[9][8];
        for (int lane = 0; lane < 8; lane++)
        {
            const int ic = ic0 + lane;
            const float* w = weight + ((size_t)oc * inch + ic) * 9;
            for (int t = 0; t < 9; t++)
                taps[t][lane] = ic < inch ? w[t] : 0.f;
        }

        // h[i][kx] = G applied down each kernel column
        __m256 h[8][3];
        for (int kx = 0; kx < 3; kx++)
        {
            __m256 g[3];
            for (int ky = 0; ky < 3; ky++)
                g[ky] = _mm256_loadu_ps(taps[ky * 3 + kx]);
            __m256 k8[8];
            kernel_transform3(g, k8);
            for (int i = 0; i < 8; i++)
                h[i][kx] = k8[i];
        }
        for (int i = 0; i < 8; i++)
        {
            __m256 u[8];
            kernel_transform3(h[i], u);
            for (int j = 0; j < 8; j++)
            {
                const int e = i * 8 + j;
                _mm256_storeu_ps(transformed + ((size_t)e * outch + oc) * icp + ic0, u[j]);
            }
        }
    }
}

size_t winograd63_workspace_floats(const Winograd63Problem& p)
{
    const Layout l = make_layout(p);
    return l.v_floats + (size_t)64 * p.outch * l.block_tiles;
}

void winograd63_conv_avx2(const Winograd63Problem& p, float* workspace, int num_threads)
{
    const Layout l = make_layout(p);
    const int icp = round_up(p.inch, 8);
    const int panels_per_block = l.block_tiles / 16;
    float* V = workspace;
    float* C = workspace + l.v_floats;

    const int parts = (p.outch + ROWS_PER_TASK - 1) / ROWS_PER_TASK;
    // 200 output channels make 3 parts; 67 rows each round up to 72, giving 72, 72 and 56. Only
    // the last part can then end in a short tile, and as 96 is a multiple of 6, rounding never
    // exceeds ROWS_PER_TASK.
    const int rows_per_part = round_up((p.outch + parts - 1) / parts, GEMM_TILE_ROWS);

    #pragma omp parallel num_threads(num_threads)
    // Each thread runs this whole loop and meets the same omp for constructs in the same order;
    // only those divide the work. Their closing barriers let the next phase read what all threads
    // wrote, so a nowait on either of the first two would expose unfinished V or C.
    for (int tile0 = 0; tile0 < l.tiles; tile0 += l.block_tiles)
    {
        // With 300 tiles in blocks of 256, the last block has 44 tiles and so 3 panels, the third
        // ending in 4 repeats.
        const int panels = (std::min(l.block_tiles, l.tiles - tile0) + 15) / 16;

        #pragma omp for schedule(static)
        for (int item = 0; item < p.inch * panels; item++)
        {
            const int ic = item / panels;
            const int panel = item % panels;
            transform_input_panel(p, l, ic, tile0 + panel * 16, panel, panels_per_block, V);
        }

        #pragma omp for schedule(dynamic)
        for (int item = 0; item < 64 * parts; item++)
        {
            const int e = item / parts;
            const int m0 = (item % parts) * rows_per_part;
            const int m1 = std::min(p.outch, m0 + rows_per_part);
            const float* U = p.transformed + (size_t)e * p.outch * icp;
            for (int panel = 0; panel < panels; panel++)
            {
                const float* b = V + ((size_t)e * panels_per_block + panel) * p.inch * 16;
                for (int m = m0; m < m1; m += GEMM_TILE_ROWS)
                {
                    const int rows = std::min((int)GEMM_TILE_ROWS, m1 - m);
                    // The 64 products of one output channel lie together, as the output transform
                    // reads them, so rows of the tile are 64 * 16 floats apart. In the aligned
                    // workspace each 16-float piece is one 64-byte cache line, and tasks share
                    // none.
                    float* c = C + (((size_t)panel * p.outch + m) * 64 + e) * 16;
                    // The depth is inch while the row stride is icp: the padding columns of the
                    // weights have no counterpart in V.
                    gemm_tile_avx2(rows, U + (size_t)m * icp, icp, b, p.inch, c, 64 * 16, 16, 0, false, 0);
                }
            }
        }

        #pragma omp for schedule(static)
        for (int item = 0; item < p.outch * panels; item++)
        {
            const int oc = item / panels;
            const int panel = item % panels;
            transform_output_panel(p, l, oc, tile0 + panel * 16, panel, C);
        }
    }
}

} // namespace ncnn
