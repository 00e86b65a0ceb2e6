#include "IO/TextReaderImpl.h"

#include <boost/locale/encoding_utf.hpp>

#include <bit>
#include <cstring>

#include "IO/Stream.h"

namespace IO {

namespace {

bool LittleEndianEncoding(TextReader::Encoding encoding) {
	return encoding == TextReader::Encoding::UTF16_LITTLE_ENDIAN || encoding == TextReader::Encoding::UTF32_LITTLE_ENDIAN;
}

bool BigEndianEncoding(TextReader::Encoding encoding) {
	return encoding == TextReader::Encoding::UTF16_BIG_ENDIAN || encoding == TextReader::Encoding::UTF32_BIG_ENDIAN;
}

template <typename Unit>
Unit ByteSwap(Unit value) {
	if constexpr (sizeof(Unit) == 2)
		return static_cast<Unit>(__builtin_bswap16(static_cast<uint16_t>(value)));
	else
		return static_cast<Unit>(__builtin_bswap32(static_cast<uint32_t>(value)));
}

} // namespace

std::shared_ptr<TextReader> TextReader::New(std::shared_ptr<SeekableInputStream> source) {
	Encoding encoding = TextReaderImpl::DetectEncoding(*source);
	return std::make_shared<TextReaderImpl>(std::move(source), encoding);
}

std::shared_ptr<TextReader> TextReader::New(std::shared_ptr<InputStream> source, Encoding encoding) {
	return std::make_shared<TextReaderImpl>(std::move(source), encoding);
}

TextReaderImpl::TextReaderImpl(std::shared_ptr<InputStream> source_, Encoding encoding_)
    : source(std::move(source_)),
      swap(std::endian::native == std::endian::little ? BigEndianEncoding(encoding_) : LittleEndianEncoding(encoding_)),
      encoding(encoding_) {}

TextReader::Encoding TextReaderImpl::DetectEncoding(SeekableInputStream& source) {
	if (source.AvailableBytes() < 2)
		return Encoding::UTF8;
	uint8_t b[4] = {};
	source.Read(b, 2);
	auto giveBack = [&](int64_t count) {
		source.Seek(-count, SEEK_CUR);
		return Encoding::UTF8;
	};
	if (b[0] == 0xEF && b[1] == 0xBB) {
		if (source.AvailableBytes() == 0)
			return giveBack(2);
		source.Read(b + 2, 1);
		return b[2] == 0xBF ? Encoding::UTF8 : giveBack(3);
	}
	if (b[0] == 0xFE && b[1] == 0xFF)
		return Encoding::UTF16_BIG_ENDIAN;
	if (b[0] == 0xFF && b[1] == 0xFE) {
		if (source.AvailableBytes() < 2)
			return Encoding::UTF16_LITTLE_ENDIAN;
		source.Read(b + 2, 2);
		if (b[2] == 0 && b[3] == 0)
			return Encoding::UTF32_LITTLE_ENDIAN;
		source.Seek(-2, SEEK_CUR);
		return Encoding::UTF16_LITTLE_ENDIAN;
	}
	if (b[0] == 0 && b[1] == 0) {
		if (source.AvailableBytes() < 2)
			return giveBack(2);
		source.Read(b + 2, 2);
		return b[2] == 0xFE && b[3] == 0xFF ? Encoding::UTF32_BIG_ENDIAN : giveBack(4);
	}
	return giveBack(2);
}

std::string_view TextReaderImpl::LastReadLine() {
	return encoding == Encoding::UTF8 ? std::string_view(rawLine) : std::string_view(convertedLine);
}

template <typename Unit>
void TextReaderImpl::ReadUnits() {
	std::basic_string<Unit> units;
	for (;;) {
		Unit unit;
		source->Read(reinterpret_cast<uint8_t*>(&unit), sizeof(Unit));
		if (swap)
			unit = ByteSwap(unit);
		units.push_back(unit);
		if (unit == Unit('\n') || source->AvailableBytes() < sizeof(Unit))
			break;
	}
	if (units.back() == Unit('\n')) {
		units.pop_back();
		if (!units.empty() && units.back() == Unit('\r'))
			units.pop_back();
	}
	rawLine.assign(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(Unit));
	convertedLine = boost::locale::conv::utf_to_utf<char>(units.data(), units.data() + units.size());
}

bool TextReaderImpl::ReadNextLineIfAvailable() {
	size_t unitSize = encoding == Encoding::UTF8 ? 1 : (encoding == Encoding::UTF16_LITTLE_ENDIAN || encoding == Encoding::UTF16_BIG_ENDIAN ? 2 : 4);
	if (source->IsClosed() || source->AvailableBytes() < unitSize)
		return false;
	if (unitSize == 1) {
		rawLine.clear();
		for (;;) {
			uint8_t byte;
			source->Read(&byte, 1);
			rawLine.push_back(static_cast<char>(byte));
			if (byte == '\n' || source->AvailableBytes() == 0)
				break;
		}
		if (rawLine.back() == '\n') {
			rawLine.pop_back();
			if (!rawLine.empty() && rawLine.back() == '\r')
				rawLine.pop_back();
		}
	} else if (unitSize == 2) {
		ReadUnits<char16_t>();
	} else {
		ReadUnits<char32_t>();
	}
	return true;
}

bool TextReaderImpl::ReadNextLineInto(std::string_view& line) {
	if (!ReadNextLineIfAvailable())
		return false;
	line = LastReadLine();
	return true;
}

} // namespace IO
