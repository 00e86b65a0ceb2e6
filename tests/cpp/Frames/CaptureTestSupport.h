#pragma once
// Opening capture files in tests: an application with its Frames module, the shared test data,
// hand-made files, and the frames tshark reads from a capture.

#include <gtest/gtest.h>

#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"
#include "Frames/ExternalTools.h"
#include "Frames/FramesTestSupport.h"
#include "Frames/Frame.h"
#include "Frames/ModuleImpl.h"
#include "Frames/StreamedBuffer.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace FramesTest {

class CaptureFiles : public ::testing::Test {
protected:
	void SetUp() override {
		app = Core::Application::New();
		app->Initialize(false, "");
		module = std::dynamic_pointer_cast<Frames::ModuleImpl>(app->GetModuleManager()->GetModule("Frames"));
		ASSERT_TRUE(module);
	}
	void TearDown() override {
		module.reset();
		app->Free();
	}

	// The buffer the Frames module opens for the path (the task run here).
	std::shared_ptr<Frames::Buffer> Open(const std::filesystem::path& path) { return module->OpenBuffer(path.string())->Execute(); }
	// A buffer of reader R with the chunk size.
	template <typename R>
	std::shared_ptr<Frames::StreamedBuffer> OpenWith(const std::filesystem::path& path, uint64_t chunkSize) {
		return std::dynamic_pointer_cast<Frames::StreamedBuffer>(R::Open(app.get(), path.string(), chunkSize)->Execute());
	}
	// The shared test file, or a skip.
	std::filesystem::path Data(const std::string& relative) {
		auto path = SharedTestData(relative);
		if (!path)
			throw std::runtime_error("missing test data " + relative);
		return *path;
	}

	std::shared_ptr<Core::Application> app;
	std::shared_ptr<Frames::ModuleImpl> module;
	TempDir temp;
};

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void WriteText(const std::filesystem::path& path, const std::string& text) {
	std::ofstream out(path, std::ios::binary);
	out << text;
}
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
	std::ifstream in(path, std::ios::binary);
	return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct FrameRecord {
	int64_t time = 0;
	std::vector<uint8_t> bytes;
	bool operator==(const FrameRecord&) const = default;
};

inline std::vector<uint8_t> FromHex(std::string_view hex) {
	std::vector<uint8_t> bytes;
	for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
		bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
	return bytes;
}

// Every frame of the buffer as time and bytes.
inline std::vector<FrameRecord> Records(Frames::Buffer& buffer) {
	std::vector<FrameRecord> records;
	for (uint64_t i = 0; i < buffer.NumberOfFrames(); ++i) {
		auto frame = Frames::InterfaceCast<Frames::Frame>(buffer.GetFrame(i));
		if (!frame)
			throw std::runtime_error("no frame at " + std::to_string(i));
		auto data = frame->Data();
		records.push_back({frame->Timestamp().NanosSince1Jan2007().count(), data.ToVector()});
	}
	return records;
}

// The frames as tshark reads them: time (seconds since 1970 turned into nanoseconds since 2007,
// exactly) and the captured bytes.
inline std::vector<FrameRecord> TsharkRecords(const std::filesystem::path& path) {
	std::vector<FrameRecord> records;
	auto times = RunCommand(std::string(Tshark) + " -r " + Quote(path.string()) + " -T fields -e frame.time_epoch");
	std::istringstream lines(times.output);
	std::string line;
	while (std::getline(lines, line)) {
		const auto dot = line.find('.');
		int64_t seconds = std::stoll(line.substr(0, dot));
		std::string fraction = dot == std::string::npos ? "" : line.substr(dot + 1);
		fraction.resize(9, '0');
		records.push_back({(seconds - 1167609600) * 1000000000 + std::stoll(fraction), {}});
	}
	auto json = RunCommand(std::string(Tshark) + " -r " + Quote(path.string()) + " -T json -x").output;
	std::size_t at = 0, index = 0;
	const std::string key = "\"frame_raw\": [";
	while ((at = json.find(key, at)) != std::string::npos && index < records.size()) {
		const auto open = json.find('"', at + key.size());
		const auto close = json.find('"', open + 1);
		records[index++].bytes = FromHex(std::string_view(json).substr(open + 1, close - open - 1));
		at = close;
	}
	return records;
}

// Collects the Warning lines of one tag while it lives.
class LogCapture {
public:
	explicit LogCapture(std::string tag) : state(std::make_shared<State>()) {
		auto shared = state;
		handle = Core::Logger::Instance().AddListener(
		    [shared, tag](Core::Logger::Level level, std::string_view lineTag, std::string_view message, std::optional<double>) {
			    if (level != Core::Logger::Level::Warning || lineTag != tag)
				    return;
			    std::lock_guard lock(shared->mutex);
			    shared->lines.emplace_back(message);
		    });
	}
	~LogCapture() { Core::Logger::Instance().RemoveListener(handle); }
	std::vector<std::string> Lines() const {
		std::lock_guard lock(state->mutex);
		return state->lines;
	}

private:
	struct State {
		std::mutex mutex;
		std::vector<std::string> lines;
	};
	std::shared_ptr<State> state;
	Core::Logger::ListenerHandle handle = nullptr;
};

} // namespace FramesTest
