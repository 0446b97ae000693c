/*
 * Converts single values between the server's Value form and client memory laid out in an external
 * data type. ToExternal and FromExternal each switch on the type code: text output goes through
 * TextOf and CopyText, numbers pass through Decimal in both directions, and a type without a case
 * gives 3115. Both return a bare Oracle error number, with 0 for success, and keep no state
 * between calls.
 */
#include "external.h"

#include <cstring>
#include <string>

#include "oci_types.h"

namespace ocisim {
namespace {

std::string TextOf(const Value& value) {
    if (value.kind() == Value::Kind::Raw) return value.text();  // binary columns deliver their bytes to text
    return ToText(value);
}

// Copies what fits and reports both lengths, adding no terminator. "HELLO" into 3 bytes stores
// "HEL" with `written` 3, `full` 5 and the result 1406. A negative capacity counts as 0.
int CopyText(const std::string& text, char* out, std::int32_t capacity, std::uint32_t* written, std::uint32_t* full) {
    if (capacity < 0) capacity = 0;
    std::size_t n = text.size() < static_cast<std::size_t>(capacity) ? text.size() : static_cast<std::size_t>(capacity);
    if (n) std::memcpy(out, text.data(), n);
    *written = static_cast<std::uint32_t>(n);
    *full = static_cast<std::uint32_t>(text.size());
    return n < text.size() ? 1406 : 0;
}

}  // namespace

// The terminator costs SQLT_STR and SQLT_AVC one byte, the length prefix costs SQLT_VCS two: a
// size of 10 leaves 10, 9 or 8 characters depending on the type.
std::int32_t TextCapacity(std::uint16_t type, std::int32_t size) {
    switch (type) {
        case SQLT_CHR:
        case SQLT_LNG:
        case SQLT_AFC:
        case SQLT_BIN:
        case SQLT_LBI: return size;
        case SQLT_STR:
        case SQLT_AVC: return size - 1;
        case SQLT_VCS: return size - 2;
        default: return 0;
    }
}

int ToExternal(const Value& value, std::uint16_t type, void* buffer, std::int32_t size, std::uint32_t* written,
               std::uint32_t* full) {
    char* out = static_cast<char*>(buffer);
    *written = 0;
    *full = 0;
    switch (type) {
        case SQLT_CHR:
        case SQLT_LNG:
        case SQLT_BIN:
        case SQLT_LBI:
        case SQLT_RID:
        case SQLT_RDD: return CopyText(TextOf(value), out, size, written, full);
        case SQLT_AFC: {
            int code = CopyText(TextOf(value), out, size, written, full);
            // Fixed-length text is filled with blanks to the buffer's end and reported at that
            // length: "AB" in 5 bytes gives `written` 5, while `full` stays 2.
            if (size > 0 && *written < static_cast<std::uint32_t>(size)) {
                std::memset(out + *written, ' ', static_cast<std::size_t>(size) - *written);
                *written = static_cast<std::uint32_t>(size);
            }
            return code;
        }
        case SQLT_STR:
        case SQLT_AVC: {
            // One byte is needed for the terminator; with a size of 0 the write of '\0' below
            // would land outside the buffer.
            if (size < 1) return 3115;
            int code = CopyText(TextOf(value), out, size - 1, written, full);
            if (type == SQLT_AVC) {
                std::memset(out + *written, ' ', static_cast<std::size_t>(size - 1) - *written);
                *written = static_cast<std::uint32_t>(size - 1);
            }
            // The terminator is not counted in `written`. For SQLT_AVC the padding has moved it to
            // the buffer's last byte.
            out[*written] = '\0';
            return code;
        }
        case SQLT_VCS: {
            if (size < 2) return 3115;
            int code = CopyText(TextOf(value), out + 2, size - 2, written, full);
            // The prefix holds the text's length alone, in the machine's byte order; `written` and
            // `full` leave out its two bytes as well.
            std::uint16_t n = static_cast<std::uint16_t>(*written);
            std::memcpy(out, &n, 2);
            return code;
        }
        case SQLT_NUM:
        case SQLT_VNU: {
            Decimal d;
            if (int code = ValueToDecimal(value, &d)) return code;
            std::string bytes = EncodeNumber(d);
            // SQLT_VNU carries its length in a leading byte. The size is taken before the
            // insertion, so that byte does not count itself, though `written` and `full` do
            // include it.
            if (type == SQLT_VNU) bytes.insert(0, 1, static_cast<char>(bytes.size()));
            return CopyText(bytes, out, size, written, full);
        }
        case SQLT_INT:
        case SQLT_UIN: {
            Decimal d;
            if (int code = ValueToDecimal(value, &d)) return code;
            long long n = 0;
            if (!DecimalToInteger(d, &n)) return 1455;
            if (type == SQLT_UIN && n < 0) return 1455;
            switch (size) {
                case 1: {
                    // The range depends on the signedness the client asked for: 200 fits one byte
                    // as SQLT_UIN but gives 1455 as SQLT_INT.
                    if (type == SQLT_INT ? (n < -128 || n > 127) : n > 255) return 1455;
                    // The signed type serves both cases because only the bits are stored: an
                    // unsigned 200 becomes -56 here, which is the byte 0xC8 that the client reads
                    // back as 200.
                    std::int8_t v = static_cast<std::int8_t>(n);
                    std::memcpy(out, &v, 1);
                    break;
                }
                case 2: {
                    if (type == SQLT_INT ? (n < -32768 || n > 32767) : n > 65535) return 1455;
                    std::int16_t v = static_cast<std::int16_t>(n);
                    std::memcpy(out, &v, 2);
                    break;
                }
                case 4: {
                    if (type == SQLT_INT ? (n < -2147483648LL || n > 2147483647LL) : n > 4294967295LL) return 1455;
                    std::int32_t v = static_cast<std::int32_t>(n);
                    std::memcpy(out, &v, 4);
                    break;
                }
                case 8: std::memcpy(out, &n, 8); break;
                default: return 3115;
            }
            *written = *full = static_cast<std::uint32_t>(size);
            return 0;
        }
        case SQLT_FLT: {
            Decimal d;
            if (int code = ValueToDecimal(value, &d)) return code;
            double v = DecimalToDouble(d);
            if (size == 8) {
                std::memcpy(out, &v, 8);
            } else if (size == 4) {
                float f = static_cast<float>(v);
                std::memcpy(out, &f, 4);
            } else {
                return 3115;
            }
            *written = *full = static_cast<std::uint32_t>(size);
            return 0;
        }
        case SQLT_DAT: {
            // Text is not parsed as a date, so it gets 1861, and other kinds that are not dates
            // get 932. A buffer under 7 bytes receives nothing at all, since a partial date would
            // have no meaning.
            if (value.kind() == Value::Kind::Text) return 1861;
            if (value.kind() != Value::Kind::Date) return 932;
            if (size < 7) return 1406;
            EncodeDate(value.date(), reinterpret_cast<unsigned char*>(out));
            *written = *full = 7;
            return 0;
        }
        default: return 3115;
    }
}

int FromExternal(std::uint16_t type, const void* buffer, std::int32_t size, std::int32_t length, Value* value) {
    const char* in = static_cast<const char*>(buffer);
    // A null buffer stands for NULL and is answered before the type is looked at, so even an
    // unsupported type succeeds here.
    if (!in) {
        *value = Value();
        return 0;
    }
    // The actual length wins over the buffer size when it is given. Character, binary and SQLT_NUM
    // input use it; the other types go by their own layout or by `size`.
    std::int32_t n = length >= 0 ? length : size;
    switch (type) {
        case SQLT_CHR:
        case SQLT_LNG:
        case SQLT_AFC:
            *value = Value::Text(std::string(in, n > 0 ? static_cast<std::size_t>(n) : 0));
            return 0;
        case SQLT_STR:
        case SQLT_AVC: {
            // The text ends at the terminator or at `size`, whichever comes first; a negative size
            // leaves only the terminator. Trailing blanks of SQLT_AVC are kept.
            std::size_t len = size < 0 ? std::strlen(in) : strnlen(in, static_cast<std::size_t>(size));
            *value = Value::Text(std::string(in, len));
            return 0;
        }
        case SQLT_VCS: {
            std::uint16_t len = 0;
            // Copied with memcpy because a client buffer need not be aligned for a 16-bit read.
            std::memcpy(&len, in, 2);
            *value = Value::Text(std::string(in + 2, len));
            return 0;
        }
        case SQLT_BIN:
        case SQLT_LBI: *value = Value::Raw(std::string(in, n > 0 ? static_cast<std::size_t>(n) : 0)); return 0;
        case SQLT_NUM:
        case SQLT_VNU: {
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(in);
            std::size_t len = n > 0 ? static_cast<std::size_t>(n) : 0;
            if (type == SQLT_VNU) {
                // The leading byte replaces any length worked out above, and the number itself
                // starts after it.
                len = bytes[0];
                ++bytes;
            }
            Decimal d;
            // At most 21 bytes are decoded, the longest an Oracle number gets. A 22-byte buffer
            // passed without an actual length is therefore cut to 21.
            if (!DecodeNumber(bytes, len > 21 ? 21 : len, &d)) return 1722;
            *value = Value::Number(d);
            return 0;
        }
        case SQLT_INT:
        case SQLT_UIN: {
            long long v = 0;
            switch (size) {
                case 1: {
                    std::int8_t x;
                    std::memcpy(&x, in, 1);
                    // The byte 0xFF is -1 for SQLT_INT and 255 for SQLT_UIN; the cast to unsigned
                    // stops the sign from being extended. The 2 and 4 byte cases work the same
                    // way.
                    v = type == SQLT_INT ? x : static_cast<std::uint8_t>(x);
                    break;
                }
                case 2: {
                    std::int16_t x;
                    std::memcpy(&x, in, 2);
                    v = type == SQLT_INT ? x : static_cast<std::uint16_t>(x);
                    break;
                }
                case 4: {
                    std::int32_t x;
                    std::memcpy(&x, in, 4);
                    v = type == SQLT_INT ? static_cast<long long>(x) : static_cast<long long>(static_cast<std::uint32_t>(x));
                    break;
                }
                case 8: std::memcpy(&v, in, 8); break;
                default: return 3115;
            }
            *value = Value::Integer(v);
            return 0;
        }
        case SQLT_FLT: {
            double v = 0;
            if (size == 8) {
                std::memcpy(&v, in, 8);
            } else if (size == 4) {
                float f;
                std::memcpy(&f, in, 4);
                v = f;
            } else {
                return 3115;
            }
            *value = Value::Number(DecimalFromDouble(v));
            return 0;
        }
        case SQLT_DAT:
            *value = Value::Date(DecodeDate(reinterpret_cast<const unsigned char*>(in)));
            return 0;
        default: return 3115;
    }
}

}  // namespace ocisim
