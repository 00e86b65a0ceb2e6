#include "IO/ZstdOutputStreamImpl.h"

#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "Core/Util/String.h"

namespace IO {

namespace {

void Check(size_t result) {
	if (ZSTD_isError(result))
		throw std::runtime_error(std::string("Encountered Zstd error: ") + ZSTD_getErrorName(result));
}

} // namespace

std::unique_ptr<ZstdOutputStream> ZstdOutputStream::New(std::unique_ptr<OutputStream> target) {
	return std::make_unique<ZstdOutputStreamImpl>(std::move(target));
}

uint64_t ZstdOutputStream::InputBufferSize() {
	return ZSTD_CStreamInSize();
}

uint64_t ZstdOutputStream::OutputBufferSize() {
	return ZSTD_CStreamOutSize();
}

ZstdOutputStreamImpl::ZstdOutputStreamImpl(std::unique_ptr<OutputStream> target_) : compressor(ZSTD_createCCtx()), target(std::move(target_)) {
	if (!compressor)
		throw std::runtime_error("Error creating ZStandard compression context");
	outputBuffer.resize(OutputBufferSize());
	try {
		SetCompressionLevel(1);
	} catch (...) {
		ZSTD_freeCCtx(compressor);
		throw;
	}
}

ZstdOutputStreamImpl::~ZstdOutputStreamImpl() {
	if (frameOpen) {
		try {
			if (!target->IsClosed())
				Compress(nullptr, 0, ZSTD_e_end);
		} catch (const std::exception& e) {
			Core::Log("ZstdOutputStream").e() << "Unable to end the frame: " << e.what();
		}
	}
	ZSTD_freeCCtx(compressor);
}

void ZstdOutputStreamImpl::Compress(const uint8_t* data, size_t length, int mode) {
	ZSTD_inBuffer input{data, length, 0};
	for (;;) {
		ZSTD_outBuffer output{outputBuffer.data(), outputBuffer.size(), 0};
		auto began = std::chrono::steady_clock::now();
		size_t remaining = ZSTD_compressStream2(compressor, &output, &input, static_cast<ZSTD_EndDirective>(mode));
		writeStatistics.Add(output.pos, std::chrono::steady_clock::now() - began);
		Check(remaining);
		target->Write(outputBuffer.data(), static_cast<uint32_t>(output.pos));
		bool done = mode == ZSTD_e_continue ? input.pos == input.size : remaining == 0;
		if (done)
			break;
	}
	if (mode == ZSTD_e_end)
		frameOpen = false;
}

uint64_t ZstdOutputStreamImpl::Write(const uint8_t* data, uint32_t length) {
	uncompressed += length;
	Compress(data, length, length < InputBufferSize() ? ZSTD_e_flush : ZSTD_e_continue);
	return length;
}

void ZstdOutputStreamImpl::Close() {
	if (frameOpen && !target->IsClosed())
		Compress(nullptr, 0, ZSTD_e_end);
	if (writeStatistics.logLevel > Core::Logger::Level::NONE) {
		const auto FormatSize = &Core::Util::String::BytesToPrettyString;
		char ratio[64];
		snprintf(ratio, sizeof(ratio), "%f", static_cast<double>(static_cast<float>(uncompressed) / static_cast<float>(writeStatistics.bytes)));
		std::string line = "Compressed " + FormatSize(uncompressed) + " to " + FormatSize(writeStatistics.bytes) + " - Compression Ratio [" + ratio +
		                   "] Level [" + std::to_string(level) + "] Time [" + std::to_string(writeStatistics.nanoseconds / 1000000) + "ms] Rate [" +
		                   FormatSize(1000 * WriteRate()) + "/s]";
		Core::Logger::Instance().Print(writeStatistics.logLevel, "ZstdOutputStream", line);
	}
	target->Close();
}

std::unique_ptr<Stream> ZstdOutputStreamImpl::Clone() {
	std::unique_ptr<Stream> cloned = target->Clone();
	auto* output = dynamic_cast<OutputStream*>(cloned.get());
	if (!output)
		throw std::runtime_error("Failed to clone stream");
	cloned.release();
	auto clone = std::make_unique<ZstdOutputStreamImpl>(std::unique_ptr<OutputStream>(output));
	clone->SetCompressionLevel(level);
	return clone;
}

uint64_t ZstdOutputStreamImpl::WriteRate() {
	int64_t milliseconds = writeStatistics.nanoseconds / 1000000;
	return milliseconds == 0 ? uncompressed : uncompressed / static_cast<uint64_t>(milliseconds);
}

void ZstdOutputStreamImpl::SetCompressionLevel(int requested) {
	ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_compressionLevel);
	Check(bounds.error);
	int clamped = std::clamp(requested, bounds.lowerBound, bounds.upperBound);
	if (clamped != requested)
		Core::Log("ZstdOutputStream").d() << "Compression level " << requested << " clamped to " << clamped;
	level = clamped;
	Check(ZSTD_CCtx_setParameter(compressor, ZSTD_c_compressionLevel, level));
}

} // namespace IO
