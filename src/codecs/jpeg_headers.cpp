#include "codecs/jpeg_headers.h"

#include "foundation/bytes.h"

namespace lq {

namespace {

// Format notes: a JPEG file is a sequence of marker segments (0xFF, a code, a big-endian 16-bit
// length that counts itself, the payload). The frame header (SOF) gives the size and the
// components, DQT and DHT give the quantisation and Huffman tables, and SOS starts a scan: its
// entropy-coded data follows the segment directly and runs up to the next marker.

uint32_t read_be16(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

bool parse_frame(JpegDecoder* d, const uint8_t* p, int32_t length, bool progressive) {
    if (d->component_count != 0) return false; // a second frame header
    if (length < 8 || p[0] != 8) return false;
    int32_t height = static_cast<int32_t>(read_be16(p + 1));
    int32_t width = static_cast<int32_t>(read_be16(p + 3));
    int32_t n = p[5];
    if (width == 0 || height == 0 || (n != 1 && n != 3) || length != 8 + 3 * n) return false;
    // Identifiers run 1..n, or 0..n-1 when the first is 0; each appears once.
    int32_t base = p[6] == 0 ? 0 : 1;
    int32_t seen = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* c = p + 6 + 3 * i;
        int32_t id = c[0];
        int32_t h = c[1] >> 4;
        int32_t v = c[1] & 0x0F;
        if (id < base || id >= base + n || (seen & (1 << (id - base))) != 0) return false;
        seen |= 1 << (id - base);
        // Only the first component may be subsampled, by 2 at most.
        if (i == 0 ? (h < 1 || h > 2 || v < 1 || v > 2) : (h != 1 || v != 1)) return false;
        if (c[2] > 3) return false;
        d->components[i] = JpegComponent{id, h, v, c[2], 0, 0, 0};
    }
    d->width = width;
    d->height = height;
    d->component_count = n;
    d->progressive = progressive ? 1 : 0;
    d->mcu_h = d->components[0].h;
    d->mcu_v = d->components[0].v;
    // Blocks cover the image; with a sampling factor of 2 an MCU is two blocks wide or high, so
    // an odd count is rounded up.
    d->blocks_across = (width + 7) / 8;
    d->blocks_down = (height + 7) / 8;
    if (d->mcu_h == 2 && (d->blocks_across & 1) != 0) ++d->blocks_across;
    if (d->mcu_v == 2 && (d->blocks_down & 1) != 0) ++d->blocks_down;
    return true;
}

// Tables in zigzag order, 8-bit (precision 0) or 16-bit big-endian; several per segment.
bool parse_quant(JpegDecoder* d, const uint8_t* p, int32_t length) {
    int32_t pos = 0;
    while (pos < length) {
        int32_t table = p[pos] & 0x0F;
        bool wide = (p[pos] >> 4) != 0;
        ++pos;
        if (table > 3 || length - pos < (wide ? 128 : 64)) return false;
        for (int32_t k = 0; k < 64; ++k) {
            uint32_t value = wide ? read_be16(p + pos + 2 * k) : p[pos + k];
            d->quant[table][kJpegZigzag[k]] = static_cast<uint16_t>(value);
        }
        d->quant_defined[table] = 1;
        pos += wide ? 128 : 64;
    }
    return true;
}

// 16 counts of codes per length, then the symbols; the codes are assigned canonically.
bool parse_huffman(JpegDecoder* d, const uint8_t* p, int32_t length) {
    int32_t pos = 0;
    while (pos < length) {
        if (length - pos < 17) return false;
        int32_t table_class = p[pos] >> 4;
        int32_t number = p[pos] & 0x0F;
        if (number > 3) return false;
        JpegHuffman* table = table_class == 0 ? &d->dc_tables[number] : &d->ac_tables[number];
        int32_t total = 0;
        for (int32_t i = 0; i < 16; ++i)
            total += p[pos + 1 + i];
        if (total > 176 || length - pos - 17 < total) return false;
        for (int32_t i = 0; i < 16; ++i)
            table->counts[i] = p[pos + 1 + i];
        mem_copy(table->symbols, p + pos + 17, total);
        uint32_t code = 0;
        int32_t k = 0;
        for (int32_t len = 0; len < 16; ++len) {
            for (int32_t i = 0; i < table->counts[len]; ++i)
                table->codes[k++] = code++;
            code <<= 1;
        }
        table->symbol_count = total;
        table->defined = 1;
        pos += 17 + total;
    }
    return true;
}

bool parse_scan(JpegDecoder* d, const uint8_t* p, int32_t length) {
    if (d->component_count == 0 || length < 3) return false;
    int32_t n = p[0];
    if (n < 1 || n > d->component_count || length != 6 + 2 * n) return false;
    int32_t listed = 0;
    for (int32_t i = 0; i < n; ++i) {
        int32_t id = p[1 + 2 * i];
        int32_t tables = p[2 + 2 * i];
        int32_t c = -1;
        for (int32_t k = 0; k < d->component_count; ++k) {
            if (d->components[k].id == id) c = k;
        }
        if (c < 0 || (listed & (1 << c)) != 0) return false;
        listed |= 1 << c;
        if ((tables >> 4) > 3 || (tables & 0x0F) > 3) return false;
        d->components[c].dc_table = tables >> 4;
        d->components[c].ac_table = tables & 0x0F;
        d->scan_components[i] = c;
    }
    d->scan_count = n;
    const uint8_t* q = p + 1 + 2 * n;
    d->spectral_start = q[0];
    d->spectral_end = q[1];
    d->approx_high = q[2] >> 4;
    d->approx_low = q[2] & 0x0F;
    if (d->progressive == 0) {
        if (d->spectral_start != 0 || d->spectral_end != 63 || q[2] != 0) return false;
    } else {
        if (d->spectral_start > d->spectral_end || d->spectral_end > 63) return false;
        if (d->spectral_start == 0 && d->spectral_end != 0) return false;
        if (d->spectral_start > 0 && n != 1) return false;
        if (d->approx_high != 0 && d->approx_low != d->approx_high - 1) return false;
    }
    for (int32_t i = 0; i < n; ++i) {
        const JpegComponent& c = d->components[d->scan_components[i]];
        if (d->spectral_start == 0 && d->dc_tables[c.dc_table].defined == 0) return false;
        if (d->spectral_end != 0 && d->ac_tables[c.ac_table].defined == 0) return false;
    }
    return true;
}

} // namespace

bool jpeg_parse_headers(JpegDecoder* d) {
    int32_t pos = 2;
    for (;;) {
        if (pos >= d->size || d->data[pos] != 0xFF) return false;
        // Any number of 0xFF fill bytes may precede the code.
        while (pos < d->size && d->data[pos] == 0xFF)
            ++pos;
        if (pos >= d->size) return false;
        int32_t code = d->data[pos++];
        if (code == 0x01) continue; // TEM: no length
        bool known = code == 0xC0 || code == 0xC2 || code == 0xC4 || code == 0xDB || code == 0xDD ||
                     code == 0xDA || (code >= 0xDC && code <= 0xFE);
        if (!known) return false;
        if (d->size - pos < 2) return false;
        int32_t length = static_cast<int32_t>(read_be16(d->data + pos));
        if (length < 2 || length > d->size - pos) return false;
        const uint8_t* payload = d->data + pos + 2;
        int32_t payload_length = length - 2;
        pos += length;
        switch (code) {
        case 0xC0:
        case 0xC2:
            if (!parse_frame(d, payload, length, code == 0xC2)) return false;
            break;
        case 0xDB:
            if (!parse_quant(d, payload, payload_length)) return false;
            break;
        case 0xC4:
            if (!parse_huffman(d, payload, payload_length)) return false;
            break;
        case 0xDD:
            if (length != 4) return false;
            d->restart_interval = static_cast<int32_t>(read_be16(payload));
            break;
        case 0xDA:
            if (!parse_scan(d, payload, length)) return false;
            d->byte_position = pos;
            return true;
        default:
            break; // application data, comments and other segments
        }
    }
}

} // namespace lq
