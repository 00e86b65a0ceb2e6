#pragma once

#include <string>

#include "IO/TextReader.h"

namespace IO {

class TextReaderImpl : public TextReader {
public:
	TextReaderImpl(std::shared_ptr<InputStream> source, Encoding encoding);

	// The encoding a byte-order mark at the source's position announces; the mark is consumed,
	// anything else is given back.
	static Encoding DetectEncoding(SeekableInputStream& source);

	std::string_view LastReadLine() override;
	bool ReadNextLineIfAvailable() override;
	bool ReadNextLineInto(std::string_view& line) override;

private:
	template <typename Unit>
	void ReadUnits();

	std::string convertedLine;
	std::string rawLine; // code units in host byte order
	std::shared_ptr<InputStream> source;
	bool swap;
	Encoding encoding;
};

} // namespace IO
