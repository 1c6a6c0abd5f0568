/*
 * Scans from left to right. ASCII bytes pass one at a time; any other byte must be a lead that
 * fixes the sequence length and the allowed range of the next byte, and the remaining bytes are
 * checked as continuation bytes.
 */
#include "core/strict_utf8.h"

bool isStrictUtf8(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        // The allowed range of the second byte narrows for the leads that could start an invalid form.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // overlong
            else if (lead == 0xED)
                high = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90; // overlong
            else if (lead == 0xF4)
                high = 0x8F; // above U+10FFFF
        } else {
            // Leads 0x80 to 0xC1 and 0xF5 to 0xFF are rejected: they are continuation bytes,
            // two-byte overlong leads, or leads beyond U+10FFFF.
            return false;
        }
        // A sequence cut off by the end of the input fails, for example a lone E2 as the last
        // byte.
        if (size - i < length)
            return false;
        // For example, E0 80 80 fails here because 0x80 is below 0xA0, and ED A0 80 fails because
        // 0xA0 is above 0x9F.
        if (data[i + 1] < low || data[i + 1] > high)
            return false;
        for (int k = 2; k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}
