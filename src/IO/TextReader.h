#pragma once

#include <memory>
#include <string_view>

#include "Core/Object.h"

namespace IO {

class InputStream;
class SeekableInputStream;

// Reads text line by line and delivers each line as UTF-8, from UTF-8, UTF-16 or UTF-32 in
// either byte order. Never waits: a line is returned whenever at least one character is
// available, so a file that is still growing can be followed.
class TextReader : public Core::Object {
public:
	enum class Encoding : int32_t {
		UTF8 = 0,
		UTF16_LITTLE_ENDIAN = 1,
		UTF16_BIG_ENDIAN = 2,
		UTF32_LITTLE_ENDIAN = 3,
		UTF32_BIG_ENDIAN = 4,
	};

	// Detects the encoding from a byte-order mark at the source's position (UTF-8 without one).
	static std::shared_ptr<TextReader> New(std::shared_ptr<SeekableInputStream> source);
	// Takes the encoding as given; a byte-order mark is then part of the first line.
	static std::shared_ptr<TextReader> New(std::shared_ptr<InputStream> source, Encoding encoding);

	const std::type_info& GetTypeInfo() const override { return typeid(TextReader); }
	const void* GetMostDerived() const override { return static_cast<const TextReader*>(this); }

	// The last line read, without its terminator (LF, or CR LF).
	virtual std::string_view LastReadLine() = 0;
	// False when nothing was available; the last line then stays as it was.
	virtual bool ReadNextLineIfAvailable() = 0;
	virtual bool ReadNextLineInto(std::string_view& line) = 0;
};

} // namespace IO
