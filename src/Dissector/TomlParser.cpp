#include "Dissector/TomlParser.h"

#include "Core/Logger.h"
#include "Dissector/CompiledExpression.h"
#include "Dissector/Engine.h"
#include "Dissector/Expression.h"
#include "Dissector/FieldDefinition.h"
#include "Dissector/StructuredProtocol.h"
#include "IO/Filesystem.h"
#include "IO/Module.h"
#include "IO/Util/Util.h"

#include <cpptoml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace Dissector::TomlParser {

namespace {

using TablePtr = std::shared_ptr<cpptoml::table>;
using BasePtr = std::shared_ptr<cpptoml::base>;

constexpr std::array<std::string_view, 12> DefaultKeys{"enable",     "endian",  "format", "loop",
                                                      "loop_type",  "show_state", "summary", "start",
                                                      "type",       "unit",    "visible", "mask_type"};

constexpr size_t MaxIncludedDocuments = 256;
constexpr size_t MaxTreeDepth = 256;

Core::Log Log() {
	return Core::Log("TomlParser");
}

std::vector<std::string> Split(std::string_view text, char separator) {
	std::vector<std::string> words;
	size_t begin = 0;
	while (true) {
		size_t at = text.find(separator, begin);
		words.emplace_back(text.substr(begin, at == std::string_view::npos ? std::string_view::npos : at - begin));
		if (at == std::string_view::npos)
			return words;
		begin = at + 1;
	}
}

bool StartsWith(std::string_view text, std::string_view prefix) {
	return text.substr(0, prefix.size()) == prefix;
}

TablePtr ParseText(std::string_view text) {
	std::istringstream stream{std::string(text)};
	return cpptoml::parser(stream).parse();
}

// Where an included description is read from.
struct Location {
	IO::Filesystem* fs = nullptr;
	std::string path;
	bool operator==(const Location&) const = default;
};

Location Resolve(const std::shared_ptr<IO::Module>& io, std::string_view source) {
	if (!io)
		throw std::runtime_error("No IO module to read " + std::string(source));
	auto [fs, inner] = io->ResolveFilesystemPath(source);
	return {fs, std::string(inner)};
}

TablePtr ReadDescription(const Location& where) {
	Core::BytesView bytes = IO::Util::LoadFile(*where.fs, where.path);
	return ParseText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool CheckVersion(const cpptoml::table& document) {
	try {
		auto version = document.get_qualified("setup.version")->as<std::string>();
		return version && StartsWith(version->get(), "2.1.");
	} catch (const std::exception&) {
		return false;
	}
}

bool Contains(const cpptoml::table& document, const std::string& key) {
	try {
		return document.contains_qualified(key);
	} catch (const std::exception&) {
		return false;
	}
}

struct IncludeWalk {
	std::shared_ptr<IO::Module> io;
	std::optional<Location> base;
	bool fromFile = false;
	std::vector<Location> chain;
	std::vector<TablePtr> documents;
};

void LoadIncludes(const cpptoml::table& document, IncludeWalk& walk) {
	if (!Contains(document, "setup.include"))
		return;
	auto node = document.get_qualified("setup.include");
	if (!node->is_array())
		return;
	auto texts = node->as_array()->get_array_of<std::string>();
	if (!texts)
		return;
	for (const auto& text : *texts) {
		try {
			if (walk.chain.size() > MaxIncludeDepth)
				throw std::runtime_error("includes nest deeper than " + std::to_string(MaxIncludeDepth) + " levels");
			if (walk.documents.size() >= MaxIncludedDocuments)
				throw std::runtime_error("more than " + std::to_string(MaxIncludedDocuments) + " includes");
			Location where = Resolve(walk.io, text);
			if (walk.fromFile && walk.base && where.fs->PathIsRelative(where.path)) {
				IO::Filesystem* fs = walk.base->fs;
				where = {fs, fs->CombinePaths(fs->GetParentPathOfPath(walk.base->path), where.path)};
			}
			if (std::find(walk.chain.begin(), walk.chain.end(), where) != walk.chain.end())
				throw std::runtime_error("include cycle");
			auto included = ReadDescription(where);
			walk.documents.push_back(included);
			walk.chain.push_back(where);
			LoadIncludes(*included, walk);
			walk.chain.pop_back();
		} catch (...) {
			throw std::invalid_argument("invalid include " + text);
		}
	}
}

// References.

struct Budget {
	size_t nodes = 0;
	void Count() {
		if (++nodes > MaxReferenceNodes)
			throw std::invalid_argument("references expand to more than " + std::to_string(MaxReferenceNodes) + " nodes");
	}
};

bool HasReference(const std::string& text) {
	for (const auto& word : Split(text, ' '))
		if (!word.empty() && word[0] == '#')
			return true;
	return false;
}

std::vector<std::string> BuildReferencePath(const std::vector<std::string>& components) {
	std::vector<std::string> path;
	for (size_t i = 0; i < components.size(); ++i) {
		if (i == 1 && StartsWith(components[1], "$"))
			path.emplace_back("fields");
		if (i == 2 && StartsWith(components[2], "$") && StartsWith(components[1], "$"))
			path.emplace_back("states");
		path.push_back(components[i]);
	}
	return path;
}

BasePtr ResolveReferencePath(const std::string& whole, const std::vector<std::string>& path, const TablePtr& root) {
	auto fail = [&]() { return std::invalid_argument("Could not find preproccessing path " + whole); };
	BasePtr current = root;
	for (const auto& component : path) {
		if (StartsWith(component, "$")) {
			std::string name = TagFromName(std::string_view(component).substr(1));
			BasePtr match;
			if (current->is_table_array()) {
				for (const auto& table : current->as_table_array()->get())
					if (TagComponent(*table) == name) {
						match = table;
						break;
					}
			} else if (current == root) {
				for (const auto& [key, value] : *root)
					if (value->is_table() && TagComponent(*value->as_table()) == name) {
						match = value;
						break;
					}
			}
			if (!match)
				throw fail();
			current = match;
		} else {
			if (!current->is_table())
				throw fail();
			current = current->as_table()->get(component);
		}
	}
	return current;
}

std::string ShortestText(double value) {
	std::array<char, 64> buffer{};
	auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
	return ec == std::errc() ? std::string(buffer.data(), end) : std::string();
}

std::string ValueText(const cpptoml::base& value) {
	if (auto s = value.as<std::string>())
		return s->get();
	if (auto i = value.as<int64_t>())
		return std::to_string(i->get());
	if (auto b = value.as<bool>())
		return b->get() ? "1" : "0";
	if (auto d = value.as<double>())
		return ShortestText(d->get());
	return {};
}

BasePtr PreprocessString(const std::string& text, const TablePtr& root) {
	auto words = Split(text, ' ');
	std::string result;
	for (const auto& word : words) {
		if (!StartsWith(word, "#")) {
			if (!result.empty())
				result += ' ';
			result += word;
			continue;
		}
		auto node = ResolveReferencePath(text, BuildReferencePath(Split(std::string_view(word).substr(1), '.')), root);
		if (!node->is_value()) {
			if (words.size() > 1)
				throw std::invalid_argument("Could not find preproccessing path " + word);
			return node->clone();
		}
		if (!result.empty())
			result += ' ';
		result += ValueText(*node);
	}
	return cpptoml::make_value<std::string>(std::move(result));
}

TablePtr PreprocessTable(const cpptoml::table& table, const TablePtr& root, Budget& budget, size_t depth);

std::shared_ptr<cpptoml::table_array> PreprocessTables(const cpptoml::table_array& tables, const TablePtr& root, Budget& budget,
                                                      size_t depth) {
	auto processed = cpptoml::make_table_array();
	for (const auto& table : tables.get())
		processed->push_back(PreprocessTable(*table, root, budget, depth + 1));
	return processed;
}

// A new table of the same entries, references replaced; plain values are shared.
TablePtr PreprocessTable(const cpptoml::table& table, const TablePtr& root, Budget& budget, size_t depth) {
	if (depth > MaxTreeDepth)
		throw std::invalid_argument("references nest deeper than " + std::to_string(MaxTreeDepth) + " levels");
	auto processed = cpptoml::make_table();
	for (const auto& [key, value] : table) {
		budget.Count();
		BasePtr node = value;
		if (auto text = value->as<std::string>(); text && HasReference(text->get()))
			node = PreprocessString(text->get(), root);
		if (node->is_table())
			node = PreprocessTable(*node->as_table(), root, budget, depth + 1);
		else if (node->is_table_array())
			node = PreprocessTables(*node->as_table_array(), root, budget, depth);
		processed->insert(key, node);
	}
	return processed;
}

// Defaults.

TablePtr BuiltInDefaults() {
	static std::mutex mutex;
	static TablePtr defaults;
	std::lock_guard lock(mutex);
	if (!defaults) {
		auto fields = cpptoml::make_table();
		fields->insert("enable", true);
		fields->insert("endian", std::string("big"));
		fields->insert("format", std::string("hex"));
		fields->insert("loop", false);
		fields->insert("loop_type", std::string("once"));
		fields->insert("show_state", true);
		fields->insert("summary", false);
		fields->insert("unit", std::string());
		fields->insert("visible", true);
		fields->insert("mask_type", std::string("min"));
		defaults = cpptoml::make_table();
		defaults->insert("fields", fields);
	}
	return defaults;
}

TablePtr MergeDefaults(const cpptoml::table& builtIn, const cpptoml::table& user) {
	auto merged = builtIn.clone()->as_table();
	auto fields = merged->get_table("fields");
	for (const auto& [key, value] : user) {
		if (key != "fields") {
			Log().w() << "Cannot set default for setup.default." << key;
			continue;
		}
		if (!value->is_table()) {
			Log().w() << "setup.default.fields must be a table";
			continue;
		}
		for (const auto& [fieldKey, fieldValue] : *value->as_table()) {
			if (std::find(DefaultKeys.begin(), DefaultKeys.end(), fieldKey) != DefaultKeys.end())
				fields->insert(fieldKey, fieldValue->clone());
			else
				Log().w() << "Cannot set default for setup.default.fields." << fieldKey;
		}
	}
	return merged;
}

TablePtr GetDefaults(const cpptoml::table& document) {
	if (Contains(document, "setup.defaults")) {
		auto node = document.get_qualified("setup.defaults");
		if (node->is_table())
			return MergeDefaults(*BuiltInDefaults(), *node->as_table());
	}
	return MergeDefaults(*BuiltInDefaults(), *cpptoml::make_table());
}

void ApplyDefaults(cpptoml::table& field, const cpptoml::table& defaults, Budget& budget, size_t depth) {
	budget.Count();
	if (depth > MaxTreeDepth)
		throw std::invalid_argument("fields nest deeper than " + std::to_string(MaxTreeDepth) + " levels");
	if (field.contains("type") && !field.get("type")->as<std::string>())
		throw std::invalid_argument("using 'type' to inherit is no longer supported");
	if (auto inherit = field.get_table("inherit")) {
		ApplyDefaults(*inherit, defaults, budget, depth + 1);
		for (const auto& [key, value] : *inherit)
			if (!field.contains(key))
				field.insert(key, value);
	}
	if (auto fields = defaults.get_table("fields"))
		for (const auto& [key, value] : *fields)
			if (!field.contains(key))
				field.insert(key, value);
	auto children = field.get_table_array("fields");
	if (!field.get_as<std::string>("type"))
		field.insert("type", std::string(children ? "group" : "uint"));
	if (children)
		for (const auto& child : children->get())
			ApplyDefaults(*child, defaults, budget, depth + 1);
}

} // namespace

std::string TagFromName(std::string_view name) {
	std::string tag;
	for (char c : name)
		if (c != ' ')
			tag += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
	return tag;
}

std::string TagComponent(const cpptoml::table& table) {
	if (auto tag = table.get_as<std::string>("tag"))
		return *tag;
	if (auto name = table.get_as<std::string>("name"))
		return TagFromName(*name);
	return {};
}

namespace {

// Runs the step; a failure is logged as "File given is invalid: " + its reason and thrown on.
template <class Step>
auto Logged(Step&& step) {
	try {
		return step();
	} catch (const std::exception& e) {
		Log().e() << "File given is invalid: " << e.what();
		throw;
	} catch (...) {
		Log().e() << "File given is invalid";
		throw;
	}
}

} // namespace

Description ParseDescription(std::string_view source, const std::shared_ptr<IO::Module>& io, bool fromFile) {
	return Logged([&]() {
		IncludeWalk walk;
		walk.io = io;
		walk.fromFile = fromFile;
		TablePtr root;
		if (fromFile) {
			walk.base = Resolve(io, source);
			root = ReadDescription(*walk.base);
			walk.chain.push_back(*walk.base);
		} else {
			root = ParseText(source);
		}
		if (!CheckVersion(*root))
			throw std::invalid_argument("unsupported file version givin");
		LoadIncludes(*root, walk);
		for (const auto& document : walk.documents)
			if (!CheckVersion(*document))
				throw std::invalid_argument("unsupported file version givin");

		auto merged = cpptoml::make_table();
		std::vector<std::string> parameters;
		for (const auto& document : walk.documents)
			for (const auto& [key, value] : *document) {
				if (key != "setup") {
					merged->insert(key, value->clone());
					continue;
				}
				if (!value->is_table())
					continue;
				if (auto required = value->as_table()->get_array_of<std::string>("parameters"))
					parameters.insert(parameters.end(), required->begin(), required->end());
			}
		for (const auto& [key, value] : *root)
			merged->insert(key, value->clone());
		for (const auto& parameter : parameters)
			if (!Contains(*merged, parameter))
				throw std::invalid_argument("file is missing required parameter " + parameter);

		Budget budget;
		if (auto setup = merged->get_table("setup"))
			merged->insert("setup", PreprocessTable(*setup, merged, budget, 0));

		Description description;
		if (Contains(*merged, "setup.hooks") && merged->get_qualified("setup.hooks")->is_table_array()) {
			description.hooks = merged->get_qualified("setup.hooks")->as_table_array();
		} else {
			auto expectNone = Contains(*merged, "setup.expect_no_hooks")
			                      ? merged->get_qualified("setup.expect_no_hooks")->as<bool>()
			                      : nullptr;
			if (!expectNone || !expectNone->get())
				throw std::invalid_argument("No hooks given");
			description.hooks = cpptoml::make_table_array();
		}
		auto defaults = GetDefaults(*merged);
		for (const auto& hook : description.hooks->get())
			if (auto protocol = hook->get_table("protocol")) {
				ApplyDefaults(*protocol, *defaults, budget, 0);
				hook->insert("protocol", protocol);
			}
		return description;
	});
}

// The builder.

namespace {

using Factory = FieldDefinitionFactory;

std::string ShortNameFromName(std::string_view name) {
	std::string shortName;
	bool upper = true;
	for (char c : name) {
		if (c == ' ') {
			upper = true;
			continue;
		}
		if (upper)
			shortName += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
		else
			shortName += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
		upper = false;
	}
	return shortName;
}

std::string FullTag(const cpptoml::table& table, const std::string& parentTag) {
	std::string component = TagComponent(table);
	if (component.empty())
		throw std::invalid_argument("Could not find Tag For Field in " + parentTag);
	return parentTag.empty() ? component : parentTag + "." + component;
}

bool IsVisible(const cpptoml::table& table) {
	if (TagComponent(table).empty())
		return false;
	if (auto visible = table.get_as<bool>("visible"))
		return *visible;
	if (auto visible = table.get_as<std::string>("visible")) {
		std::string lower = TagFromName(*visible);
		return visible->size() == 4 && lower == "true";
	}
	return true;
}

std::string RewriteWord(const std::string& word, const cpptoml::table& table, const std::string& key,
                        const std::string& parentTag) {
	if (word.size() <= 1)
		return word;
	if (word[0] == '.')
		return IsVisible(table) ? parentTag + "." + TagComponent(table) + word : parentTag + word;
	if (!StartsWith(word, "^.") || word.size() <= 2)
		return word;
	std::string base = parentTag + ".tmp";
	std::string rest = word;
	do {
		rest = rest.substr(2);
		size_t dot = base.rfind('.');
		if (dot == std::string::npos)
			throw std::invalid_argument("could not identify path using expression " + key + " relative to " + parentTag);
		base.resize(dot);
	} while (StartsWith(rest, "^.") && rest.size() > 2);
	return base + "." + rest;
}

std::shared_ptr<Expression> GetExpression(const cpptoml::table& table, const std::string& key, const std::string& parentTag) {
	if (auto text = table.get_as<std::string>(key)) {
		std::string rewritten;
		for (const auto& word : Split(*text, ' ')) {
			if (!rewritten.empty())
				rewritten += ' ';
			rewritten += parentTag.empty() ? word : RewriteWord(word, table, key, parentTag);
		}
		return Expression::GenExpression(rewritten);
	}
	if (auto number = table.get_as<int64_t>(key))
		return Expression::GenExpression(Core::Numeric(int64_t{*number}));
	if (auto flag = table.get_as<bool>(key))
		return Expression::GenExpression(Core::Numeric(int32_t{*flag ? 1 : 0}));
	return nullptr;
}

std::vector<FieldInstance::State> ParseStates(const cpptoml::table& table) {
	std::vector<FieldInstance::State> states;
	auto list = table.get_table_array("states");
	if (!list)
		return states;
	for (const auto& state : list->get()) {
		uint64_t start = 0, end = 0;
		if (auto value = state->get_as<uint64_t>("value")) {
			start = end = *value;
		} else {
			auto first = state->get_as<uint64_t>("start");
			auto last = state->get_as<uint64_t>("end");
			if (!first && !last) {
				Log().w() << "States must have value";
				continue;
			}
			if (!first) {
				Log().w() << "States must have start if an end is given";
				continue;
			}
			if (!last) {
				Log().w() << "States must have end if an start is given";
				continue;
			}
			start = *first;
			end = *last;
		}
		auto name = state->get_as<std::string>("name");
		if (!name) {
			Log().w() << "States must have name";
			continue;
		}
		states.emplace_back(Core::Numeric(start), Core::Numeric(end), *name, state->get_as<std::string>("description").value_or(""));
	}
	return states;
}

std::shared_ptr<FieldDefinition> ParseField(const cpptoml::table& table, const std::string& parentTag, size_t depth);

std::vector<std::shared_ptr<FieldDefinition>> ParseChildren(const cpptoml::table_array& fields, const std::string& fullTag,
                                                            size_t depth) {
	std::vector<std::shared_ptr<FieldDefinition>> children;
	for (const auto& child : fields.get())
		children.push_back(ParseField(*child, fullTag, depth + 1));
	return children;
}

std::shared_ptr<FieldDefinition> ParseSwitch(const cpptoml::table& table, const std::string& parentTag, size_t depth) {
	auto selector = GetExpression(table, "switch", parentTag);
	if (!selector)
		throw std::invalid_argument("no 'switch' statement given to 'type' of 'switch'");
	std::vector<Factory::SwitchEntry> cases;
	if (auto fields = table.get_table_array("fields")) {
		std::string fullTag = FullTag(table, parentTag);
		for (const auto& child : fields->get()) {
			std::vector<Core::Numeric> values;
			if (auto one = child->get_as<int64_t>("case"))
				values.emplace_back(int64_t{*one});
			else if (auto several = child->get_array_of<int64_t>("case"))
				for (int64_t value : *several)
					values.emplace_back(value);
			cases.emplace_back(std::move(values), ParseField(*child, fullTag, depth + 1));
		}
	}
	return Factory().GenSwitchFieldDefinition(*selector, cases);
}

std::shared_ptr<FieldDefinition> ParseIfElse(const cpptoml::table& table, const std::string& parentTag, size_t depth) {
	std::vector<Factory::IfElseEntry> branches;
	if (auto fields = table.get_table_array("fields")) {
		std::string fullTag = FullTag(table, parentTag);
		for (const auto& child : fields->get()) {
			auto condition = GetExpression(*child, "else_if", parentTag);
			branches.emplace_back(condition, ParseField(*child, fullTag, depth + 1));
		}
	}
	return Factory().GenIfElseFieldDefinition(branches);
}

std::shared_ptr<FieldDefinition> ParseFieldKind(const cpptoml::table& table, const std::string& parentTag, size_t depth) {
	std::string type = table.get_as<std::string>("type").value_or("");
	Factory factory;
	if (type == "else_if" || type == "hook")
		return ParseIfElse(table, parentTag, depth);
	if (type == "switch")
		return ParseSwitch(table, parentTag, depth);
	if (type == "group" || type == "three_pack") {
		std::vector<std::shared_ptr<FieldDefinition>> children;
		if (auto fields = table.get_table_array("fields")) {
			std::string fullTag = FullTag(table, parentTag);
			if (type == "three_pack" && fields->get().size() > 3)
				Log().w() << "ThreePack fields cannot have more then 3 children";
			else
				children = ParseChildren(*fields, fullTag, depth);
		}
		return type == "group" ? factory.GenGroupFieldDefinition(children) : factory.GenThreePackFieldDefinition(children);
	}
	if (type == "int" || type == "uint")
		return factory.GenIntegerFieldDefinition(ParseStates(table));
	if (type == "float")
		return factory.GenFloatFieldDefinition();
	if (type == "string")
		return table.contains("length") ? factory.GenFixedLengthStringFieldDefinition()
		                                : factory.GenNullTermStringFieldDefinition();
	throw std::invalid_argument("unsupported field 'type' equal '" + type + "'");
}

std::shared_ptr<FieldDefinition> ParseField(const cpptoml::table& table, const std::string& parentTag, size_t depth) {
	if (depth > MaxFieldNesting)
		throw std::invalid_argument("fields nest deeper than " + std::to_string(MaxFieldNesting) + " levels");
	auto field = ParseFieldKind(table, parentTag, depth);
	auto name = table.get_as<std::string>("name");
	if (auto longName = table.get_as<std::string>("long_name"))
		field->SetLongName(*longName);
	else if (name)
		field->SetLongName(*name);
	if (auto shortName = table.get_as<std::string>("short_name"))
		field->SetShortName(*shortName);
	else if (name)
		field->SetShortName(ShortNameFromName(*name));
	auto aliases = table.get_array_of<std::string>("aliases");
	field->SetTag(FullTag(table, parentTag), aliases ? *aliases : std::vector<std::string>{});
	if (auto endian = table.get_as<std::string>("endian")) {
		if (*endian == "big")
			field->SetEndianType(FieldDefinition::EndianType::Big);
		else if (*endian == "little")
			field->SetEndianType(FieldDefinition::EndianType::Little);
	}
	if (auto loopType = table.get_as<std::string>("loop_type")) {
		using LoopType = FieldDefinition::LoopType;
		LoopType type = LoopType::Once;
		if (*loopType == "do_while")
			type = LoopType::DoWhileLoop;
		else if (*loopType == "fill")
			type = LoopType::Fill;
		else if (*loopType == "loop")
			type = LoopType::ForLoop;
		else if (*loopType == "while")
			type = LoopType::WhileLoop;
		field->SetLoopType(type);
	}
	if (auto enable = GetExpression(table, "enable", parentTag))
		field->SetEnabled(enable);
	if (auto loop = GetExpression(table, "loop", parentTag))
		field->SetLoop(loop);
	if (auto length = GetExpression(table, "length", parentTag))
		field->SetLength(length);
	if (auto start = GetExpression(table, "start", parentTag))
		field->SetStart(start);
	return field;
}

std::vector<std::shared_ptr<Hook>> ParseHooks(const Description& description) {
	std::vector<std::shared_ptr<Hook>> hooks;
	if (!description.hooks)
		return hooks;
	for (const auto& hook : description.hooks->get()) {
		auto expression = hook->get_as<std::string>("expression");
		if (!expression)
			throw std::invalid_argument("Hook does not contain valid 'expression'");
		auto location = hook->get_as<std::string>("location");
		if (!location)
			throw std::invalid_argument("Hook does not contain valid 'location'");
		auto protocolTable = hook->get_table("protocol");
		if (!protocolTable)
			throw std::invalid_argument("Hook does not contain valid 'protocol'");
		auto root = ParseField(*protocolTable, "", 0);
		auto protocol = Factory::GenProtocol(root);
		auto condition = Expression::GenExpression(*expression);
		// Compiled here so that a condition the engine could not compile fails the load, not a
		// caller's AddHook.
		CompiledExpression compiled(*condition);
		hooks.push_back(std::make_shared<Hook>(Tag::New(*location), condition, protocol));
	}
	return hooks;
}

} // namespace

std::vector<std::shared_ptr<Hook>> GenHooks(const Description& description) {
	return Logged([&]() { return ParseHooks(description); });
}

} // namespace Dissector::TomlParser
