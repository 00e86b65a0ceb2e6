#pragma once

#include <vector>

#include "IO/ZstdOutputStream.h"

struct ZSTD_CCtx_s;

namespace IO {

class ZstdOutputStreamImpl : public ZstdOutputStream {
public:
	explicit ZstdOutputStreamImpl(std::unique_ptr<OutputStream> target);
	ZstdOutputStreamImpl(const ZstdOutputStreamImpl&) = delete;
	ZstdOutputStreamImpl& operator=(const ZstdOutputStreamImpl&) = delete;
	~ZstdOutputStreamImpl() override;

	bool IsClosed() override { return target->IsClosed(); }
	void Close() override;
	std::unique_ptr<Stream> Clone() override;
	void Flush() override { target->Flush(); }
	// Returns the bytes taken in, which is always all of them.
	uint64_t Write(const uint8_t* data, uint32_t length) override;
	// Uncompressed bytes per millisecond spent compressing.
	uint64_t WriteRate() override;
	void SetCompressionLevel(int level) override;

private:
	// Runs compression steps until the mode's goal is reached, handing the output to the target.
	void Compress(const uint8_t* data, size_t length, int mode);

	ZSTD_CCtx_s* compressor;
	std::vector<uint8_t> outputBuffer;
	std::unique_ptr<OutputStream> target;
	uint64_t uncompressed = 0;
	int level = 0;
	bool frameOpen = true;
};

} // namespace IO
