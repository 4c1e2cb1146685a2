/*
 * Chooses the kernel row table once: AVX2 if available, else SSE2, else the scalar reference.
 * Every later call returns that same table.
 */
#include "media/kernels/PixelKernelRows.h"

namespace solvane::pixel_rows {

const RowTable& ActiveRows()
{
    static const RowTable* const table = [] {
        if (const RowTable* avx2 = Avx2Rows()) {
            return avx2;
        }
        if (const RowTable* sse2 = Sse2Rows()) {
            return sse2;
        }
        return &ScalarRows();
    }();
    return *table;
}

}  // namespace solvane::pixel_rows
