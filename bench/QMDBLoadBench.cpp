// QMDB import: a generated file of N messages (N = 1,000 and 10,000) on two CAN networks, each
// with three signals (analog, digital, state-encoded) and two byte patterns, every tenth
// message repeating an earlier name; loaded with channels, with and without signal names
// shared by all messages. Goal: 10,000 messages in at most
// 1 s, and times that grow no faster than N.

#include "Communication/QMDBImpl.h"
#include "Core/Application.h"
#include "Core/Logger.h"
#include "Core/ModuleManager.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string Generate(int messages, bool uniqueSignals) {
	std::string xml = "<QMDB><Networks>"
	                  "<Network><Key>net1</Key><Protocol>1</Protocol><Description>Powertrain</Description>"
	                  "<BaudRate>500000</BaudRate></Network>"
	                  "<Network><Key>net2</Key><Protocol>30</Protocol><Description>Chassis</Description>"
	                  "<BaudRate>500000</BaudRate><BaudRateSecondary>2000000</BaudRateSecondary></Network>"
	                  "</Networks><MsgSigs>";
	char id[16];
	for (int i = 0; i < messages; ++i) {
		std::snprintf(id, sizeof id, "%X", 0x100 + i % 0x600);
		const std::string n = std::to_string(i);
		const std::string name = "Message" + std::to_string(i % 10 == 9 ? i - 1 : i);
		const std::string s = uniqueSignals ? n : std::string();
		xml += "<MsgSig><Key>K" + n + "</Key><NetworkKey>net" + std::to_string(1 + i % 2) +
		       "</NetworkKey><Description>" + name + "</Description><ByteString0>" + id +
		       "</ByteString0><ByteString1>F0</ByteString1><ByteString3>0X</ByteString3><MsgSignals>"
		       "<Signal><Key>S1" + s + "</Key><Description>Speed" + s + "</Description><ValueType>1</ValueType>"
		       "<Equation>{Raw Value}/4-40|1,1,12,12</Equation><UnitString>km/h</UnitString></Signal>"
		       "<Signal><Key>S2" + s + "</Key><Description>Door" + s + "</Description><ValueType>2</ValueType>"
		       "<Equation>bit3({B2})</Equation></Signal>"
		       "<Signal><Key>S3" + s + "</Key><Description>Gear" + s + "</Description><ValueType>3</ValueType>"
		       "<Equation>Off@0|On@1|Error@{Raw Value}=3~0,0,4,2</Equation></Signal>"
		       "</MsgSignals></MsgSig>";
	}
	return xml + "</MsgSigs></QMDB>";
}

void BM_LoadGenerated(benchmark::State& state) {
	Core::Logger::Instance().SetOutputToNone();
	auto app = Core::Application::New();
	app->Initialize(false, "");
	app->GetModuleManager()->GetModule("IO");
	const fs::path path = fs::temp_directory_path() / ("tarqo-qmdb-bench-" + std::to_string(getpid()) + ".qmdb");
	{
		std::ofstream out(path, std::ios::binary);
		out << Generate(static_cast<int>(state.range(0)), state.range(1) != 0);
	}
	for (auto _ : state) {
		auto database = Communication::QMDBImpl::Load(path.string(), app.get(), nullptr, false, false,
		                                              Frames::FrameType::CAN, true);
		benchmark::DoNotOptimize(database.get());
		state.PauseTiming();
		database.reset();
		state.ResumeTiming();
	}
	fs::remove(path);
	state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Second argument 1: every message's signals have names of their own; 0: all messages share the
// same three signal names (and so the same object IDs).
BENCHMARK(BM_LoadGenerated)->Args({1000, 0})->Args({10000, 0})->Args({1000, 1})->Args({10000, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

