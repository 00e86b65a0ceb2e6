#include "Frames/ASCBuffer.h"

#include "Core/Logger.h"
#include "Frames/BasicCANFrame.h"
#include "Frames/CaptureFrames.h"
#include "Frames/CaptureInput.h"
#include "Frames/EthernetFrame.h"
#include "IO/Stream.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Frames {

namespace {

bool IsDecimal(std::string_view text) {
	if (text.empty())
		return false;
	for (char c : text)
		if (c < '0' || c > '9')
			return false;
	return true;
}

// The value of a digit of any base up to 16; 99 for other characters.
constexpr auto digitValues = [] {
	std::array<uint8_t, 256> values{};
	for (auto& v : values)
		v = 99;
	for (int c = '0'; c <= '9'; ++c)
		values[c] = static_cast<uint8_t>(c - '0');
	for (int c = 'a'; c <= 'f'; ++c)
		values[c] = static_cast<uint8_t>(c - 'a' + 10);
	for (int c = 'A'; c <= 'F'; ++c)
		values[c] = static_cast<uint8_t>(c - 'A' + 10);
	return values;
}();

// Bit i set where text[i] is a blank, for up to 64 bytes.
uint64_t BlankMask(const char* text, std::size_t length) {
#if defined(__SSE2__)
	alignas(16) char padded[64];
	if (length < 64) {
		std::memset(padded, ' ', sizeof padded);
		std::memcpy(padded, text, length);
		text = padded;
	}
	const __m128i blank = _mm_set1_epi8(' ');
	uint64_t mask = 0;
	for (int i = 0; i < 4; ++i) {
		const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * i));
		mask |= uint64_t(uint16_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, blank)))) << (16 * i);
	}
	return mask;
#else
	uint64_t mask = 0;
	for (std::size_t i = 0; i < length; ++i)
		mask |= uint64_t(text[i] == ' ') << i;
	return mask;
#endif
}

inline int DigitValue(char c) { return digitValues[static_cast<uint8_t>(c)]; }

// A hexadecimal number, one "0x" allowed in front.
bool IsHexNumber(std::string_view text) {
	if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
		text.remove_prefix(2);
	if (text.empty())
		return false;
	for (char c : text)
		if (DigitValue(c) >= 16)
			return false;
	return true;
}

bool PassesNumberCheck(std::string_view text, bool decimal) {
	return decimal ? IsDecimal(text) : IsHexNumber(text);
}

std::string_view WithoutX(std::string_view text) {
	if (!text.empty() && text.back() == 'x')
		text.remove_suffix(1);
	return text;
}

// The leading digits of the text in the base, what follows them ignored (as strtoul, which
// allows "0x" in front of a hexadecimal number and "-" in front of a signed one).
template <typename T>
T ToNumber(std::string_view text, int base) {
	// The common case of data bytes: one or two digits.
	if (text.size() == 2) {
		const int high = DigitValue(text[0]), low = DigitValue(text[1]);
		if (high < base && low < base)
			return static_cast<T>(high * base + low);
	} else if (text.size() == 1 && DigitValue(text[0]) < base) {
		return static_cast<T>(DigitValue(text[0]));
	}
	std::size_t i = 0;
	bool negative = false;
	if (std::is_signed_v<T> && i < text.size() && text[i] == '-') {
		negative = true;
		++i;
	}
	if (base == 16 && text.size() > i + 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
	    DigitValue(text[i + 2]) < 16)
		i += 2;
	const uint64_t limit = negative ? uint64_t(-(int64_t(std::numeric_limits<T>::min()) + 1)) + 1
	                                : uint64_t(std::numeric_limits<T>::max());
	uint64_t value = 0;
	std::size_t digits = 0;
	for (; i < text.size(); ++i, ++digits) {
		const int d = DigitValue(text[i]);
		if (d >= base)
			break;
		value = value * unsigned(base) + unsigned(d);
		if (value > limit)
			throw std::out_of_range("Core::Util::String::To out_of_range " + std::string(text));
	}
	if (digits == 0)
		throw std::invalid_argument("Core::Util::String::To invalid_argument " + std::string(text));
	return negative ? static_cast<T>(-static_cast<int64_t>(value)) : static_cast<T>(value);
}

double ToDouble(std::string_view text) {
	if (!text.empty() && text[0] == '+')
		text.remove_prefix(1);
	double value = 0;
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (error == std::errc::invalid_argument)
		throw std::invalid_argument("stod");
	if (error == std::errc::result_out_of_range || !std::isfinite(value))
		throw std::out_of_range("stod");
	return value;
}

// The start plus the seconds, the nanoseconds truncated toward zero; out of range fails.
Runtime::Timestamp After(Runtime::Timestamp start, double seconds) {
	const double nanos = seconds * 1e9;
	int64_t sum = 0;
	if (!(std::fabs(nanos) < 9.2e18) ||
	    __builtin_add_overflow(start.NanosSince1Jan2007().count(), static_cast<int64_t>(nanos), &sum))
		throw std::out_of_range("Time out of range: " + std::to_string(seconds) + " s");
	return Runtime::Timestamp(std::chrono::nanoseconds(sum));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
	return text.substr(0, prefix.size()) == prefix;
}

// A comment or the beginning or end of a block: no frame line.
bool IsMarkerLine(std::string_view line) {
	if (line.empty() || (line[0] != '/' && line[0] != 'B' && line[0] != 'E')) // frame lines start with a time
		return false;
	return StartsWith(line, "//") || StartsWith(line, "Begin") || StartsWith(line, "End");
}

// Days from 1970-01-01 to the date of the proleptic Gregorian calendar (month 1 to 12; days
// beyond the month run on).
int64_t DaysFromCivil(int64_t year, unsigned month, int64_t day) {
	year -= month <= 2;
	const int64_t era = (year >= 0 ? year : year - 399) / 400;
	const int64_t yearOfEra = year - era * 400;
	const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5;
	const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
	return era * 146097 + dayOfEra - 719468 + (day - 1);
}

} // namespace

std::shared_ptr<StreamedBuffer::OpenTask> ASCBuffer::Open(Core::Application* app, IO::Filesystem* filesystem,
                                                          std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<ASCBuffer>(app, filesystem, path, chunkSize);
}

std::shared_ptr<StreamedBuffer::OpenTask> ASCBuffer::Open(Core::Application* app, std::string_view path, uint64_t chunkSize) {
	return MakeOpenTask<ASCBuffer>(app, path, chunkSize);
}

ASCBuffer::ASCBuffer(std::shared_ptr<IO::FileInputStream> stream, const std::string&, const std::string& fileName,
                     uint64_t chunkSize, Core::TaskInterface* task)
    : StreamedBuffer(chunkSize), opened(std::move(stream)), fileName(fileName), startTime(Runtime::Timestamp::Now()) {
	if (task)
		task->SetStatus(fileName + ": Opening");
	reading = IO::CloneAs<IO::FileInputStream>(*opened);
	reading->Seek(0, 0);
	input = std::make_unique<CaptureInput>(*reading);
	ReadHeader();
	source = BufferFileSourceIdentifier::New(fileName);
	Prepare(task);
	if (task)
		task->SetProgress(1.0f);
}

ASCBuffer::~ASCBuffer() = default;

void ASCBuffer::ReadHeader() {
	std::string_view line;
	uint64_t start = 0;
	if (!input->NextLine(line, start))
		throw std::runtime_error("Invalid ASC file");
	if (StartsWith(line, "\xEF\xBB\xBF"))
		line.remove_prefix(3);
	if (!StartsWith(line, "date"))
		throw std::runtime_error("Invalid ASC file");
	if (!input->NextLine(line, start) || !StartsWith(line, "base"))
		throw std::runtime_error("Invalid ASC file");
	decimal = line.size() >= 3 && line.find("dec") != std::string_view::npos;
	relative = line.size() >= 8 && line.find("relative") != std::string_view::npos;
	if (!input->NextLine(line, start) || !line.ends_with("internal events logged"))
		throw std::runtime_error("Invalid ASC file");
	dataStart = static_cast<int64_t>(input->Position());
}

void ASCBuffer::SplitFields(std::string_view line, std::vector<std::string_view>& out, std::size_t most) {
	// Walks the line 64 bytes at a time: a mask of the blanks gives where fields start and end.
	out.clear();
	const char* const begin = line.data();
	const std::size_t size = line.size();
	const char* fieldStart = begin;
	bool inField = false;
	for (std::size_t at = 0; at < size; at += 64) {
		const std::size_t length = std::min<std::size_t>(64, size - at);
		const uint64_t valid = length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
		const uint64_t text = ~BlankMask(begin + at, length) & valid;
		const uint64_t before = (text << 1) | (inField ? 1 : 0); // whether the byte before is text
		const uint64_t starts = text & ~before;
		uint64_t events = starts | (~text & valid & before);
		while (events) {
			const int k = __builtin_ctzll(events);
			events &= events - 1;
			if ((starts >> k) & 1) {
				if (out.size() == most)
					return;
				fieldStart = begin + at + k;
			} else {
				out.emplace_back(fieldStart, static_cast<std::size_t>(begin + at + k - fieldStart));
			}
		}
		inField = (text >> (length - 1)) & 1;
	}
	if (inField)
		out.emplace_back(fieldStart, static_cast<std::size_t>(begin + size - fieldStart));
	if (!line.empty() && line.back() == ' ')
		out.emplace_back();
}

ASCBuffer::LineClass ASCBuffer::Classify(const std::vector<std::string_view>& f, bool decimal) {
	if (f.size() < 3)
		return {};
	const std::string_view kind = f[1];
	if (IsDecimal(kind)) {
		if (!PassesNumberCheck(WithoutX(f[2]), decimal))
			return {};
		if (f.size() >= 5 && f[4] == "r")
			return {LineKind::CANRemote, kind};
		if (f.size() >= 6)
			return {LineKind::CAN, kind};
		return {};
	}
	if (kind == "CANFD")
		return f.size() >= 10 && PassesNumberCheck(f[2], decimal) ? LineClass{LineKind::CANFD, f[2]} : LineClass{};
	if (kind == "ETH")
		return f.size() == 5 ? LineClass{LineKind::Ethernet, f[2]} : LineClass{};
	return {};
}

std::shared_ptr<NetworkIdentifier> ASCBuffer::LookupNetwork(const LineClass& line, bool create) {
	if (auto found = networkMap.find(line.channel); found != networkMap.end())
		return found->second;
	if (!create)
		return nullptr;
	auto network = std::make_shared<ASCNetworkIdentifier>(source, std::string(line.channel),
	                                                       line.kind == LineKind::Ethernet ? FrameType::Ethernet : FrameType::CAN);
	networks.push_back(network);
	networkMap.emplace(std::string(line.channel), network);
	return network;
}

void ASCBuffer::ReadTriggerDate(const std::vector<std::string_view>& f) {
	if (f.size() != 7)
		return;
	static constexpr std::string_view months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
	                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
	unsigned month = 0;
	for (unsigned m = 0; m < 12; ++m)
		if (f[3] == months[m])
			month = m;
	const int day = ToNumber<int32_t>(f[4], 10);
	const int year = ToNumber<int32_t>(f[6], 10);
	int hour = 0, minute = 0, second = 0;
	int64_t fractionNanos = 0;
	std::vector<std::string_view> parts;
	for (std::size_t i = 0;;) {
		const std::size_t colon = f[5].find(':', i);
		parts.push_back(f[5].substr(i, colon == std::string_view::npos ? std::string_view::npos : colon - i));
		if (colon == std::string_view::npos)
			break;
		i = colon + 1;
	}
	if (parts.size() == 3) {
		hour = ToNumber<int32_t>(parts[0], 10);
		minute = ToNumber<int32_t>(parts[1], 10);
		const std::size_t dot = parts[2].find('.');
		second = ToNumber<int32_t>(parts[2].substr(0, dot), 10);
		if (dot != std::string_view::npos) {
			// The digits after the point are a fraction of a second: ".5" is 500 ms.
			const std::string_view digits = parts[2].substr(dot + 1);
			int64_t scale = 100000000;
			std::size_t used = 0;
			for (char c : digits) {
				if (c < '0' || c > '9')
					break;
				fractionNanos += (c - '0') * scale;
				scale /= 10;
				++used;
			}
			if (used == 0)
				throw std::invalid_argument("Core::Util::String::To invalid_argument " + std::string(digits));
		}
	}
	const int64_t seconds = DaysFromCivil(year, month + 1, day) * 86400 + int64_t(hour) * 3600 + int64_t(minute) * 60 + second -
	                        Runtime::Timestamp::EpochOffset.count() / 1000000000;
	int64_t nanos = 0;
	if (__builtin_mul_overflow(seconds, int64_t(1000000000), &nanos) || __builtin_add_overflow(nanos, fractionNanos, &nanos))
		throw std::out_of_range("Trigger block date out of range");
	startTime = Runtime::Timestamp(std::chrono::nanoseconds(nanos));
}

void ASCBuffer::Prepare(Core::TaskInterface* task) {
	if (prepared)
		return;
	input->Seek(static_cast<uint64_t>(dataStart));
	BeginBookmarking(static_cast<uint64_t>(dataStart), input->Remaining(), task, fileName);
	double runningSum = 0.0;
	bool dateTaken = false;
	std::string_view line;
	uint64_t lineStart = 0;
	while (input->NextLine(line, lineStart)) {
		if (IsMarkerLine(line)) {
			if (!dateTaken && (StartsWith(line, "Begin triggerblock") || StartsWith(line, "Begin Triggerblock") ||
			                   StartsWith(line, "Begin TriggerBlock"))) {
				SplitFields(line, fields);
				ReadTriggerDate(fields);
				dateTaken = true;
			}
			continue;
		}
		SplitFields(line, fields, 11); // what Classify looks at
		const LineClass lineClass = Classify(fields, decimal);
		if (lineClass.kind == LineKind::None)
			continue;
		LookupNetwork(lineClass, true);
		if (relative)
			runningSum += ToDouble(fields[0]);
		if (CountRecord(input->Position(), task) && relative)
			sums[BookmarkCount() - 1] = runningSum;
	}
	prepared = true;
	EndBookmarking(task);
}

std::shared_ptr<NetworkEvent> ASCBuffer::Decode(CaptureArena& arena, const LineClass& line, const std::vector<std::string_view>& f,
                                                const std::shared_ptr<NetworkIdentifier>& network,
                                                Runtime::Timestamp timestamp) {
	const int base = decimal ? 10 : 16;
	switch (line.kind) {
	case LineKind::CAN:
	case LineKind::CANRemote: {
		const std::string_view id = f.at(2);
		const bool extended = !id.empty() && id.back() == 'x';
		const uint32_t arbID = ToNumber<uint32_t>(WithoutX(id), base);
		uint8_t flags = extended ? BasicCANFrame::Extended : 0;
		if (line.kind == LineKind::CANRemote) {
			// A remote frame carries no data; its DLC stands in field 5 when the line has one.
			const uint8_t dlc = f.size() > 5 && PassesNumberCheck(f[5], decimal) ? ToNumber<uint8_t>(f[5], base) : 0;
			return arena.Make<BasicCANFrame>(Core::BytesView(), timestamp, source, network, arbID, 0, dlc,
			                                       flags | BasicCANFrame::Remote);
		}
		const uint8_t dlc = ToNumber<uint8_t>(f.at(5), base);
		uint8_t* bytes = arena.Bytes(dlc);
		for (std::size_t i = 0; i < dlc; ++i)
			bytes[i] = ToNumber<uint8_t>(f.at(6 + i), base);
		return arena.Make<BasicCANFrame>(Core::BytesView(arena.Keeper(), bytes, dlc), timestamp, source, network, arbID, 0, dlc,
		                                 flags);
	}
	case LineKind::CANFD: {
		const std::string_view id = f.at(4);
		const bool extended = !id.empty() && id.back() == 'x';
		const uint32_t arbID = ToNumber<uint32_t>(WithoutX(id), base);
		const std::size_t s = IsDecimal(f.at(5)) ? 0 : 1; // a symbolic name may stand in field 5
		const uint8_t brs = ToNumber<uint8_t>(f.at(5 + s), base);
		const uint8_t dlc = ToNumber<uint8_t>(f.at(7 + s), base);
		const uint8_t length = ToNumber<uint8_t>(f.at(8 + s), 10);
		uint8_t* bytes = arena.Bytes(length);
		for (std::size_t i = 0; i < length; ++i)
			bytes[i] = ToNumber<uint8_t>(f.at(9 + s + i), base);
		const uint32_t lineFlags = ToNumber<uint32_t>(f.at(11 + s + length), base);
		uint8_t flags = extended ? BasicCANFrame::Extended : 0;
		if (lineFlags & 0x1000)
			flags |= BasicCANFrame::CANFD;
		if (brs)
			flags |= BasicCANFrame::BaudrateSwitchFlag;
		return arena.Make<BasicCANFrame>(Core::BytesView(arena.Keeper(), bytes, length), timestamp, source, network, arbID, 0,
		                                 dlc, flags);
	}
	case LineKind::Ethernet: {
		const std::string_view field = f.at(4);
		const uint32_t length = ToNumber<uint32_t>(field, 16);
		const std::size_t colon = field.find(':');
		Core::BytesView data;
		if (colon != std::string_view::npos && field.size() - colon - 1 == 2 * uint64_t(length)) {
			uint8_t* bytes = arena.Bytes(length);
			const char* hex = field.data() + colon + 1;
			for (uint32_t i = 0; i < length; ++i) {
				const int high = DigitValue(hex[2 * i]), low = DigitValue(hex[2 * i + 1]);
				if (high >= 16 || low >= 16)
					throw std::invalid_argument("Core::Util::String::To invalid_argument " + std::string(hex + 2 * i, 2));
				bytes[i] = static_cast<uint8_t>(high * 16 + low);
			}
			data = Core::BytesView(arena.Keeper(), bytes, length);
		}
		return arena.Make<BasicEthernetFrame>(std::move(data), timestamp, source, network, 0);
	}
	case LineKind::None:
		break;
	}
	return nullptr;
}

std::vector<std::shared_ptr<NetworkEvent>> ASCBuffer::ReadFrames(uint64_t chunk, uint64_t count) {
	input->Seek(GetBookmark(chunk));
	CaptureArena::Builder arena;
	std::vector<std::shared_ptr<NetworkEvent>> frames;
	frames.reserve(static_cast<std::size_t>(std::min<uint64_t>(count, ChunkSize())));
	double runningSum = 0.0;
	if (relative && chunk >= 1)
		if (auto found = sums.find(chunk); found != sums.end())
			runningSum = found->second;
	std::string_view line;
	uint64_t lineStart = 0;
	while (frames.size() < count) {
		if (!input->NextLine(line, lineStart))
			throw std::runtime_error("Error reading line");
		if (IsMarkerLine(line))
			continue;
		SplitFields(line, fields);
		const LineClass lineClass = Classify(fields, decimal);
		if (lineClass.kind == LineKind::None)
			continue;
		auto network = LookupNetwork(lineClass, false);
		if (!network)
			continue;
		std::shared_ptr<NetworkEvent> frame;
		try {
			double t = ToDouble(fields[0]);
			if (relative) {
				runningSum += t;
				t = runningSum;
			}
			frame = Decode(*arena, lineClass, fields, network, After(startTime, t));
		} catch (const std::exception& e) {
			Core::Log("ASC").w() << "Failed to read frame " << frames.size() << ": " << e.what();
		}
		frames.push_back(std::move(frame)); // a failed line keeps its place, empty
	}
	return frames;
}

} // namespace Frames
