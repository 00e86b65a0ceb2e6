// The DBC statement grammar: messages and signals (BO_, SG_), transmitter lists (BO_TX_BU_),
// value tables and descriptions (VAL_TABLE_, VAL_), nodes (BU_:) and attributes (BA_DEF_,
// BA_DEF_DEF_, BA_). Each parser reads its statement once, left to right, and fails with a
// std::runtime_error naming the statement and the fault; number conversions pass their own
// std::invalid_argument / std::out_of_range on.

#include "Communication/DBCImpl.h"
#include "Communication/DBCText.h"
#include "Core/Logger.h"
#include "Core/Numeric.h"
#include "Core/Util/String/Conversion.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>

namespace Communication {

// ---------------------------------------------------------------------------------------------
// Conversions

namespace DBCText {

int64_t ToInt64(std::string_view text) {
	int64_t value = 0;
	auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
	if (ec == std::errc::invalid_argument)
		throw std::invalid_argument("Core::Util::String::To invalid_argument " + std::string(text));
	if (ec == std::errc::result_out_of_range)
		throw std::out_of_range("Core::Util::String::To out_of_range " + std::string(text));
	return value;
}

double ToDouble(std::string_view text) {
	static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
	std::string copy(text);
	char* end = nullptr;
	errno = 0;
	double value = strtod_l(copy.c_str(), &end, cLocale);
	if (end == copy.c_str())
		throw std::invalid_argument("stod");
	if (errno == ERANGE)
		throw std::out_of_range("stod");
	return value;
}

namespace {

// Windows-1252 0x80-0x9F; 0 where the code page leaves a byte undefined (read as Latin-1).
constexpr char16_t CP1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool IsUTF8(std::string_view text) {
	size_t i = 0;
	while (i < text.size()) {
		auto c = static_cast<unsigned char>(text[i]);
		if (c < 0x80) {
			++i;
			continue;
		}
		size_t extra;
		uint32_t cp;
		if (c >= 0xC2 && c <= 0xDF) {
			extra = 1;
			cp = c & 0x1F;
		} else if (c >= 0xE0 && c <= 0xEF) {
			extra = 2;
			cp = c & 0x0F;
		} else if (c >= 0xF0 && c <= 0xF4) {
			extra = 3;
			cp = c & 0x07;
		} else {
			return false;
		}
		if (i + extra >= text.size())
			return false;
		for (size_t k = 1; k <= extra; ++k) {
			auto d = static_cast<unsigned char>(text[i + k]);
			if ((d & 0xC0) != 0x80)
				return false;
			cp = (cp << 6) | (d & 0x3F);
		}
		if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
			return false;
		i += extra + 1;
	}
	return true;
}

} // namespace

std::string ToUTF8(std::string_view text) {
	if (IsUTF8(text))
		return std::string(text);
	std::string out;
	out.reserve(text.size() * 2);
	for (char ch : text) {
		auto c = static_cast<unsigned char>(ch);
		char32_t cp = c;
		if (c >= 0x80 && c < 0xA0 && CP1252High[c - 0x80])
			cp = CP1252High[c - 0x80];
		if (cp < 0x80) {
			out += static_cast<char>(cp);
		} else if (cp < 0x800) {
			out += static_cast<char>(0xC0 | (cp >> 6));
			out += static_cast<char>(0x80 | (cp & 0x3F));
		} else {
			out += static_cast<char>(0xE0 | (cp >> 12));
			out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
			out += static_cast<char>(0x80 | (cp & 0x3F));
		}
	}
	return out;
}

} // namespace DBCText

namespace {

using namespace DBCText;
using Core::Util::String::To;

[[noreturn]] void Fail(const char* text) {
	throw std::runtime_error(text);
}

// The text after a run and the character that stopped it, trimmed; empty when the run ends
// the text.
std::string_view AfterRunAndOne(std::string_view text, size_t run) {
	return run + 1 >= text.size() ? std::string_view() : Trim(text.substr(run + 1));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// BO_, SG_, BO_TX_BU_

std::optional<DBCImpl::Message> DBCImpl::ParseMessageStatement(std::string_view statement) {
	std::string_view t = Trim(statement.substr(4));
	size_t k = Run(t, Digit);
	if (t.empty() || k == t.size())
		Fail("Invalid BO_ (EOL @ message_id)");
	if (k == 0 || !IsBlank(t[k]))
		Fail("Invalid BO_ message_id");
	uint32_t raw = To<uint32_t>(t.substr(0, k));

	std::string_view r = Trim(t.substr(k));
	size_t n = Run(r, Identifier);
	if (r.empty() || n == r.size())
		Fail("Invalid BO_ (EOL @ message_name)");
	if (r[n] != ':' && !IsBlank(r[n]))
		Fail("Invalid BO_ message_name");
	if (n == 0)
		Fail("Invalid BO_ empty message_name");
	std::string_view name = r.substr(0, n);
	if (EqualNoCase(name, "VECTOR__INDEPENDENT_SIG_MSG")) {
		Core::Log("DBC").o() << "Signals under the pseudo message " << name << " will not be imported";
		return std::nullopt;
	}

	std::string_view s = Trim(r.substr(n));
	if (!s.empty() && s.front() == ':')
		s = Trim(s.substr(1));
	size_t m = Run(s, Digit);
	if (s.empty() || m == s.size())
		Fail("Invalid BO_ (EOL @ message_size)");
	if (m == 0 || !IsBlank(s[m]))
		Fail("Invalid BO_ message_size");
	uint64_t size = To<uint64_t>(s.substr(0, m));

	std::string_view x = Trim(s.substr(m));
	if (Run(x, Identifier) != x.size())
		Fail("Invalid BO_ transmitter");

	Message message;
	message.RawID = raw;
	message.Extended = (raw & 0x80000000u) != 0;
	message.ID = raw & 0x1FFFFFFFu;
	message.Name = name;
	message.Size = size;
	if (!EqualNoCase(x, "Vector__XXX"))
		message.Transmitters.insert(x);
	return message;
}

DBCImpl::Signal DBCImpl::ParseSignalStatement(std::string_view line) {
	std::string_view t = Trim(line.substr(4));
	size_t n = Run(t, Identifier);
	if (t.empty() || n == t.size())
		Fail("Invalid SG_ (EOL @ signal_name)");
	if (t[n] != ':' && !IsBlank(t[n]))
		Fail("Invalid SG_ signal_name");
	if (n == 0)
		Fail("Invalid SG_ empty signal_name");
	Signal signal;
	signal.Name = t.substr(0, n);

	std::string_view h = Trim(t.substr(n));
	size_t colon = h.find(':');
	if (colon == std::string_view::npos)
		Fail("Invalid SG_ (no colon)");
	signal.Multiplexer = h.substr(0, colon);

	std::string_view a = h.substr(colon + 1);
	size_t bar = a.find('|');
	if (a.empty() || bar == std::string_view::npos)
		Fail("Invalid SG_ (no |)");
	signal.StartBit = To<uint64_t>(Trim(a.substr(0, bar)));
	std::string_view b = a.substr(bar + 1);
	size_t at = b.find('@');
	if (b.empty() || at == std::string_view::npos)
		Fail("Invalid SG_ (no @)");
	signal.Length = To<uint64_t>(Trim(b.substr(0, at)));

	std::string_view u = Trim(b.substr(at + 1));
	if (u.size() < 3 || u[2] != ' ')
		Fail("Invalid SG_ value_type or byte_order");
	if (u[0] != '0' && u[0] != '1')
		Fail("Invalid SG_ byte_order");
	if (u[1] != '+' && u[1] != '-')
		Fail("Invalid SG_ value_type");
	signal.ByteOrder = u[0];
	signal.ValueType = u[1];

	std::string_view w = Trim(u.substr(3));
	if (w.empty() || w.front() != '(')
		Fail("Invalid SG_ (expected opening parenthesis)");
	w.remove_prefix(1);
	size_t comma = w.find(',');
	if (w.empty() || comma == std::string_view::npos)
		Fail("Invalid SG_ offset");
	signal.Factor = ToDouble(Trim(w.substr(0, comma)));
	w = w.substr(comma + 1);
	size_t paren = w.find(')');
	if (w.empty() || paren == std::string_view::npos)
		Fail("Invalid SG_ (expected closing parenthesis)");
	signal.Offset = ToDouble(Trim(w.substr(0, paren)));

	std::string_view x = Trim(w.substr(paren + 1));
	if (x.empty() || x.front() != '[')
		Fail("Invalid SG_ (expected opening square bracket)");
	x.remove_prefix(1);
	size_t pipe = x.find('|');
	if (x.empty() || pipe == std::string_view::npos)
		Fail("Invalid SG_ (expected pipe)");
	signal.Minimum = ToDouble(Trim(x.substr(0, pipe)));
	x = x.substr(pipe + 1);
	size_t bracket = x.find(']');
	if (x.empty() || bracket == std::string_view::npos)
		Fail("Invalid SG_ (expected closing square bracket)");
	signal.Maximum = ToDouble(Trim(x.substr(0, bracket)));

	std::string_view y = Trim(x.substr(bracket + 1));
	if (y.empty() || y.front() != '"')
		Fail("Invalid SG_ unit");
	y.remove_prefix(1);
	size_t quote = y.find('"');
	if (y.empty() || quote == std::string_view::npos)
		Fail("Invalid SG_ unit (EOL)");
	signal.Unit = y.substr(0, quote);

	std::string_view z = Trim(y.substr(quote + 1));
	while (!z.empty()) {
		size_t k = Run(z, Identifier);
		std::string_view candidate = Trim(z.substr(0, k));
		if (!candidate.empty() && !EqualNoCase(candidate, "Vector__XXX"))
			signal.Receivers.insert(candidate);
		if (k == z.size())
			break;
		std::string_view v = Trim(z.substr(k));
		if (v.empty())
			break;
		if (v.size() == 1) {
			if (v == ";" || v == ",")
				break;
			Fail("Invalid SG_ receiver list (expected comma)");
		}
		if (v.front() != ',')
			Fail("Invalid SG_ receiver list (expected comma)");
		z = v.substr(1);
	}
	return signal;
}

void DBCImpl::ParseTransmitterStatement(std::string_view t) {
	size_t k = Run(t, Digit);
	if (t.empty() || k == t.size())
		Fail("Invalid BO_TX_BU_ message ID");
	uint32_t id = To<uint32_t>(t.substr(0, k));
	Message* message = document->LastMessage(id);
	if (!message) {
		Core::Log("DBC").w() << "Ignoring transmitters for unknown message " << id;
		return;
	}
	std::string_view r = Trim(t.substr(k));
	size_t colon = r.find(':');
	if (colon == std::string_view::npos)
		Fail("Invalid BO_TX_BU_ (no colon found)");
	std::string_view a = r.substr(colon + 1);
	while (!a.empty()) {
		std::string_view b = Trim(a);
		if (b == ";")
			break;
		size_t n = Run(b, Identifier);
		if (n == b.size()) {
			message->Transmitters.insert(b);
			break;
		}
		std::string_view c = Trim(b.substr(n));
		if (c.empty() || (c.front() != ';' && c.front() != ','))
			Fail("Invalid BO_TX_BU_ (bad transmitter name)");
		message->Transmitters.insert(b.substr(0, n));
		a = c.substr(1);
	}
}

// ---------------------------------------------------------------------------------------------
// VAL_TABLE_, VAL_

DBCImpl::DescriptionList DBCImpl::ParseValueDescriptionList(std::string_view l) {
	DescriptionList list;
	l = Trim(l);
	while (!l.empty() && l.front() != ';') {
		size_t k = Run(l, Digit);
		if (k == l.size())
			Fail("Invalid value_description raw value in VAL_/VAL_TABLE_");
		std::string_view raw = l.substr(0, k);
		std::string_view c = AfterRunAndOne(l, k);
		if (c.empty() || c.front() != '"')
			Fail("Invalid value_description opening quote in VAL_/VAL_TABLE_");
		size_t close = c.find('"', 1);
		if (close == std::string_view::npos)
			Fail("Invalid value_description in VAL_/VAL_TABLE_ (no ending quote)");
		std::string_view description = Trim(c.substr(1, close - 1));
		std::string_view e = c.substr(close + 1);
		if (e.empty() || (e.front() != ' ' && e.front() != ';'))
			Fail("Invalid value_description in VAL_/VAL_TABLE_");
		l = e.front() == ' ' ? Trim(e.substr(1)) : Trim(e);

		auto& scale = list.emplace_back();
		scale.mutable_limits()->mutable_lowerlimit()->set_value(std::string(raw));
		scale.mutable_limits()->mutable_upperlimit()->set_value(std::string(raw));
		scale.mutable_constant()->set_text(ToUTF8(description));
	}
	return list;
}

DBCImpl::ValueTable DBCImpl::ParseValueTableStatement(std::string_view statement) {
	std::string_view t = statement.substr(std::min<size_t>(11, statement.size()));
	if (t.empty())
		Fail("Invalid VAL_TABLE_");
	size_t k = Run(t, Identifier);
	if (k == t.size())
		Fail("Invalid VAL_TABLE_");
	ValueTable table;
	table.Name = t.substr(0, k);
	table.Descriptions = ParseValueDescriptionList(AfterRunAndOne(t, k));
	return table;
}

DBCImpl::ValueDescriptionList DBCImpl::ParseValueDescriptionStatement(std::string_view statement) {
	std::string_view t = Trim(statement.substr(std::min<size_t>(5, statement.size())));
	size_t k = Run(t, Digit);
	if (t.empty() || k == t.size())
		Fail("Invalid VAL_");
	ValueDescriptionList list;
	list.MessageID = To<uint32_t>(t.substr(0, k));
	std::string_view r = AfterRunAndOne(t, k);
	size_t n = Run(r, Identifier);
	if (r.empty() || n == r.size())
		Fail("Invalid VAL_");
	list.SignalName = r.substr(0, n);
	list.Descriptions = ParseValueDescriptionList(AfterRunAndOne(r, n));
	return list;
}

// ---------------------------------------------------------------------------------------------
// Attributes

namespace {

constexpr std::string_view TypeKeywords[] = {"INT", "HEX", "FLOAT", "STRING", "ENUM"};

template <typename T>
T BoundOr(const DBCImpl::Bound& bound) {
	const T* value = std::get_if<T>(&bound);
	return value ? *value : T{};
}

[[noreturn]] void FailSemicolon() {
	Fail("Invalid BA_DEF_ (semicolon is not the end of the line)");
}

// Reads "min max;" after an INT, HEX or FLOAT keyword.
template <typename T, typename Convert>
void ReadBounds(std::string_view n, const Class& members, Convert convert, T lowest, T highest, const char* lowName,
                const char* highName, DBCImpl::AttributeDefinition& definition) {
	auto read = [&](std::string_view text, const char* missing, T limit, const char* limitName, bool isMaximum,
	                std::string_view& rest) -> T {
		size_t k = Run(text, members);
		if (text.empty() || k == text.size())
			Fail(missing);
		std::string_view run = text.substr(0, k);
		rest = Trim(text.substr(k));
		try {
			return convert(run);
		} catch (const std::out_of_range&) {
			Core::Log("DBC").w() << (isMaximum ? "Invalid max bound in BA_DEF_ '" : "Invalid min bound in BA_DEF_ '")
			                     << run << "', defaulted to " << limitName;
			return limit;
		}
	};
	std::string_view rest;
	T minimum = read(n, "Invalid min bound in BA_DEF_", lowest, lowName, false, rest);
	T maximum = read(rest, "Invalid max bound in BA_DEF_", highest, highName, true, rest);
	if (rest != ";")
		FailSemicolon();
	definition.Minimum = minimum;
	definition.Maximum = maximum;
}

} // namespace

std::pair<std::string_view, DBCImpl::AttributeDefinition>
DBCImpl::ParseAttributeDefinitionStatement(std::string_view t) {
	size_t open = t.find('"');
	if (open == std::string_view::npos)
		Fail("Invalid BA_DEF_ (couldn't find beginning quote of name)");
	AttributeDefinition definition;
	std::string_view object = Trim(t.substr(0, open));
	if (object.empty())
		definition.Object = ObjectType::Global;
	else if (object == "BU_")
		definition.Object = ObjectType::Node;
	else if (object == "BO_")
		definition.Object = ObjectType::Message;
	else if (object == "SG_")
		definition.Object = ObjectType::Signal;
	else if (object == "EV_")
		definition.Object = ObjectType::EnvironmentVariable;
	else
		throw std::runtime_error("Invalid BA_DEF_ (unknown object type " + std::string(object) + ")");

	std::string_view r = Trim(t.substr(open + 1));
	size_t n = Run(r, Identifier);
	if (r.empty() || n == r.size())
		Fail("Invalid BA_DEF_ (EOL while searching for end of identifier)");
	if (n == 0)
		Fail("Invalid BA_DEF_ (empty name)");
	std::string_view name = r.substr(0, n);
	size_t close = r.find('"', n);
	if (close == std::string_view::npos)
		Fail("Invalid BA_DEF_ (EOL while searching for end quote)");

	std::string_view v = Trim(r.substr(close + 1));
	size_t type = 0;
	while (type < std::size(TypeKeywords) && !v.starts_with(TypeKeywords[type]))
		++type;
	if (type == std::size(TypeKeywords))
		Fail("Invalid BA_DEF_ (unknown attribute type)");
	definition.ValueType = static_cast<AttributeType>(type);
	std::string_view rest = Trim(v.substr(TypeKeywords[type].size()));

	switch (definition.ValueType) {
	case AttributeType::Int:
	case AttributeType::Hex:
		ReadBounds<int64_t>(rest, IntegerBound, ToInt64, INT64_MIN, INT64_MAX, "LLONG_MIN", "LLONG_MAX", definition);
		break;
	case AttributeType::Float:
		ReadBounds<double>(rest, FloatBound, ToDouble, -DBL_MAX, DBL_MAX, "-DBL_MAX", "DBL_MAX", definition);
		break;
	case AttributeType::String:
		if (rest != ";")
			FailSemicolon();
		break;
	case AttributeType::Enum: {
		std::string_view e = rest;
		if (e.empty())
			FailSemicolon();
		while (true) {
			if (e.front() == ';') {
				if (e != ";")
					FailSemicolon();
				break;
			}
			if (e.front() != '"')
				Fail("Invalid enum opening quote in BA_DEF_");
			size_t end = e.find('"', 1);
			if (e.size() == 1 || end == std::string_view::npos)
				Fail("Invalid enum in BA_DEF_ (no ending quote)");
			std::string_view label = e.substr(1, end - 1);
			if (label.empty())
				Fail("Invalid enum in BA_DEF_ (empty state)");
			definition.EnumValues.push_back(label);
			std::string_view f = Trim(e.substr(end + 1));
			if (f.empty())
				Fail("Invalid enum in BA_DEF_");
			if (f.front() == ',') {
				e = Trim(f.substr(1));
				if (e.empty())
					FailSemicolon();
			} else if (f.front() == ';') {
				e = f;
			} else {
				Fail("Invalid enum in BA_DEF_");
			}
		}
		break;
	}
	}
	return {name, std::move(definition)};
}

DBCImpl::AttributeAssignment DBCImpl::ParseAttributeValueStatement(std::string_view b) {
	if (b.empty() || b.front() != '"')
		Fail("Invalid BA_ (unquoted name)");
	size_t close = b.find('"', 1);
	AttributeAssignment assignment;
	assignment.Name = Trim(b.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
	if (assignment.Name.empty())
		Fail("Invalid BA_ (empty name)");
	std::string_view o = close == std::string_view::npos ? std::string_view() : Trim(b.substr(close + 1));

	auto messageNumber = [](std::string_view p, size_t& run) {
		run = Run(p, Digit);
		return To<uint64_t>(p.substr(0, run));
	};
	if (o.starts_with("BU_")) {
		assignment.Object = ObjectType::Node;
		std::string_view p = Trim(o.substr(3));
		size_t n = Run(p, Identifier);
		if (n == 0)
			Fail("Invalid BA_ (empty node name)");
		assignment.ObjectName = p.substr(0, n);
		assignment.Value = AfterRunAndOne(p, n);
	} else if (o.starts_with("BO_ ")) {
		assignment.Object = ObjectType::Message;
		std::string_view p = Trim(o.substr(4));
		size_t run = 0;
		assignment.MessageID = messageNumber(p, run);
		assignment.Value = AfterRunAndOne(p, run);
	} else if (o.starts_with("SG_ ")) {
		assignment.Object = ObjectType::Signal;
		std::string_view p = Trim(o.substr(4));
		size_t run = 0;
		assignment.MessageID = messageNumber(p, run);
		std::string_view q = AfterRunAndOne(p, run);
		size_t n = Run(q, Identifier);
		if (n == 0)
			Fail("Invalid BA_ (empty signal name)");
		assignment.ObjectName = q.substr(0, n);
		assignment.Value = AfterRunAndOne(q, n);
	} else if (o.starts_with("EV_ ")) {
		assignment.Object = ObjectType::EnvironmentVariable;
		std::string_view p = Trim(o.substr(4));
		size_t n = Run(p, Identifier);
		if (n == 0)
			Fail("Invalid BA_ (empty environment variable name)");
		assignment.ObjectName = p.substr(0, n);
		assignment.Value = AfterRunAndOne(p, n);
	} else {
		assignment.Value = o;
	}
	if (assignment.Value.empty())
		Fail("Invalid BA_ (empty value)");
	return assignment;
}

Runtime::Value DBCImpl::ConvertAttributeValue(const AttributeDefinition& definition,
                                              const AttributeAssignment& assignment) {
	if (definition.Object != assignment.Object)
		Fail("Invalid BA_ (the referenced object is not the correct type)");
	std::string_view text = assignment.Value;
	auto quoted = [](std::string_view s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; };
	switch (definition.ValueType) {
	case AttributeType::Int:
	case AttributeType::Hex: {
		int64_t number = ToInt64(text);
		int64_t low = BoundOr<int64_t>(definition.Minimum), high = BoundOr<int64_t>(definition.Maximum);
		if (low != 0 || high != 0) {
			if (number < low)
				Fail("Invalid BA_ (the integer value is below the defined minimum)");
			if (number > high)
				Fail("Invalid BA_ (the integer value is above the defined maximum)");
		}
		return Runtime::Value(Core::Numeric(number));
	}
	case AttributeType::Float: {
		double number = ToDouble(text);
		double low = BoundOr<double>(definition.Minimum), high = BoundOr<double>(definition.Maximum);
		if (low != 0 || high != 0) {
			if (number < low)
				Fail("Invalid BA_ (the floating-point value is below the defined minimum)");
			if (number > high)
				Fail("Invalid BA_ (the floating-point value is above the defined maximum)");
		}
		return Runtime::Value(Core::Numeric(number));
	}
	case AttributeType::String:
		if (!quoted(text))
			Fail("Invalid BA_ (string is not quoted)");
		return Runtime::Value(std::string(text.substr(1, text.size() - 2)));
	case AttributeType::Enum: {
		if (quoted(text)) {
			std::string_view label = text.substr(1, text.size() - 2);
			for (auto option : definition.EnumValues)
				if (option == label)
					return Runtime::Value(std::string(label));
			throw std::runtime_error("Invalid BA, '" + std::string(label) + "' is not an enum option");
		}
		uint64_t index = To<uint64_t>(text);
		if (index >= definition.EnumValues.size())
			throw std::runtime_error("Invalid BA, " + std::to_string(index) + " is not an enum option");
		return Runtime::Value(std::string(definition.EnumValues[index]));
	}
	}
	Fail("Invalid BA_ (unknown attribute type)");
}

void DBCImpl::StoreAttributeValue(AttributeMap& map, const AttributeAssignment& assignment, Runtime::Value value) {
	auto [it, inserted] = map.try_emplace(assignment.Name, std::move(value));
	if (!inserted) {
		it->second = std::move(value);
		Core::Log("DBC").w() << "Duplicate attribute value '" << assignment.Value << "' overwrites previous value";
	}
}

std::string_view DBCImpl::ObjectTypeText(ObjectType type) {
	switch (type) {
	case ObjectType::Global:
		return "Global";
	case ObjectType::Node:
		return "Node";
	case ObjectType::Message:
		return "Message";
	case ObjectType::Signal:
		return "Signal";
	case ObjectType::EnvironmentVariable:
		return "Environment Variable";
	}
	return "Unknown object type";
}

// ---------------------------------------------------------------------------------------------
// BU_:, BA_DEF_, BA_DEF_DEF_, BA_

void DBCImpl::ReadNodeListStatement(std::string_view statement) {
	std::string_view rest = statement.substr(4);
	while (!rest.empty()) {
		rest = Trim(rest);
		size_t n = Run(rest, Identifier);
		if (n == 0)
			return;
		std::string_view name = rest.substr(0, n);
		rest = rest.substr(n);
		bool created = false;
		document->NodeFor(name, &created);
		if (!created)
			Core::Log("DBC").w() << "Duplicate node definition for " << name;
	}
}

void DBCImpl::AddAttributeDefinition(std::string_view name, AttributeDefinition&& definition) {
	ObjectType type = definition.Object;
	auto [it, inserted] = document->AttributeDefinitions.try_emplace(name, std::move(definition));
	if (!inserted)
		Core::Log("DBC").w() << "Duplicate definition for attribute " << name << " (" << ObjectTypeText(type)
		                     << ") will be ignored";
}

void DBCImpl::ReadAttributeDefaultStatement(std::string_view statement) {
	if (statement.empty() || statement.back() != ';')
		Fail("Invalid BA_DEF_DEF_ (does not end with a semicolon)");
	std::string_view body = statement.size() > 12 ? Trim(statement.substr(12, statement.size() - 13)) : std::string_view();
	if (body.empty() || body.front() != '"')
		Fail("Invalid BA_DEF_DEF_ (name not quoted)");
	std::string_view afterQuote = body.substr(1);
	size_t close = afterQuote.find('"');
	std::string_view name = Trim(afterQuote.substr(0, close));
	if (name.empty())
		Fail("Invalid BA_DEF_DEF_ (empty name)");
	std::string_view value = close == std::string_view::npos ? name : Trim(afterQuote.substr(close + 1));

	auto it = document->AttributeDefinitions.find(name);
	if (it == document->AttributeDefinitions.end()) {
		Core::Log("DBC").w() << "Default attribute '" << value << "' found for unknown attribute '" << name
		                     << "', ignoring";
		return;
	}
	AttributeAssignment assignment;
	assignment.Name = name;
	assignment.Object = it->second.Object;
	assignment.Value = value;
	it->second.Default = ConvertAttributeValue(it->second, assignment);
}

void DBCImpl::ReadAttributeValueStatement(std::string_view statement) {
	std::string_view body = Trim(statement.substr(4));
	if (body.empty() || body.back() != ';')
		Fail("Invalid BA_ (does not end with a semicolon)");
	auto assignment = ParseAttributeValueStatement(Trim(body.substr(0, body.size() - 1)));

	auto definition = document->AttributeDefinitions.find(assignment.Name);
	if (definition == document->AttributeDefinitions.end()) {
		Core::Log("DBC").w() << "Attribute value '" << assignment.Value << "' found for unknown attribute '"
		                     << assignment.Name << "', ignoring";
		return;
	}
	Runtime::Value value = ConvertAttributeValue(definition->second, assignment);

	switch (assignment.Object) {
	case ObjectType::Global:
		StoreAttributeValue(document->Attributes, assignment, std::move(value));
		return;
	case ObjectType::Node: {
		Node* node = document->FindNode(assignment.ObjectName);
		if (!node) {
			Core::Log("DBC").d() << "Attribute '" << assignment.Name << "' implicitly creates node "
			                     << assignment.ObjectName;
			node = &document->NodeFor(assignment.ObjectName);
		}
		StoreAttributeValue(node->Attributes, assignment, std::move(value));
		return;
	}
	case ObjectType::Message: {
		Message* message = document->FirstMessage(assignment.MessageID);
		if (!message) {
			Core::Log("DBC").w() << "Attribute '" << assignment.Name << "' ignored as it is defined for unknown message "
			                     << assignment.MessageID;
			return;
		}
		StoreAttributeValue(message->Attributes, assignment, std::move(value));
		return;
	}
	case ObjectType::Signal: {
		Message* message = document->FirstMessage(assignment.MessageID);
		if (!message) {
			Core::Log("DBC").w() << "Attribute '" << assignment.Name
			                     << "' ignored as it is defined for a signal on an unknown message "
			                     << assignment.MessageID;
			return;
		}
		for (auto& signal : message->Signals)
			if (signal.Name == assignment.ObjectName) {
				StoreAttributeValue(signal.Attributes, assignment, std::move(value));
				return;
			}
		Core::Log("DBC").w() << "Attribute '" << assignment.Name << "' ignored as it is defined for an unknown signal '"
		                     << assignment.ObjectName << "' on message " << message->Name;
		return;
	}
	case ObjectType::EnvironmentVariable:
		Core::Log("DBC").d() << "Environment variable attribute '" << assignment.Name
		                     << "' ignored as environment variables are not currently imported";
		return;
	}
}

} // namespace Communication
