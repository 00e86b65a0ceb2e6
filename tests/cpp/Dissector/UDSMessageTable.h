#pragma once
// Messages of every UDS service the message classes know, with the values and byte fields that
// the built-in description gives them.

#include "UDSDescriptionSupport.h"

#include <ostream>

namespace dissectortest {

using Bytes = std::vector<uint8_t>;

struct ByteField {
	std::string path;
	uint64_t firstByte;
	uint64_t endByte;
};

struct MessageCase {
	std::string name;
	Bytes bytes;
	std::vector<std::pair<std::string, uint64_t>> values;
	std::vector<ByteField> byteFields;
	std::vector<std::string> absent;
};

inline std::ostream& operator<<(std::ostream& out, const MessageCase& c) {
	return out << c.name;
}

// A request, a positive response and, where they differ, further forms of every service the
// message classes know. Paths are the classes' content paths and the sub-paths they read.
inline const std::vector<MessageCase> MessageCases{
    {"NegativeResponse", {0x7F, 0x22, 0x31}, {{"uds.si", 0x7F}, {"uds.content.nr.si", 0x22}, {"uds.content.nr.nrc", 0x31}}, {}, {}},
    {"SessionControlReq", {0x10, 0x83},
     {{"uds.si", 0x10}, {"uds.content.SessionControlReq.subfunction", 0x83},
      {"uds.content.SessionControlReq.subfunction.suppressPosRspMsg", 1}, {"uds.content.SessionControlReq.subfunction.sessionId", 3}},
     {}, {}},
    {"SessionControlRsp", {0x50, 0x03, 0x00, 0x32, 0x01, 0xF4},
     {{"uds.content.SessionControlRsp.subfunction.sessionId", 3}, {"uds.content.SessionControlRsp.P2server_max", 50},
      {"uds.content.SessionControlRsp.P2star_server_max", 500}},
     {{"uds.content.SessionControlRsp.P2server_max", 2, 4}, {"uds.content.SessionControlRsp.P2star_server_max", 4, 6}}, {}},
    {"EcuResetReq", {0x11, 0x01}, {{"uds.content.EcuResetReq.subfunction.resetType", 1}}, {}, {}},
    {"EcuResetRsp", {0x51, 0x04, 0x0A}, {{"uds.content.EcuResetRsp.subfunction.resetType", 4}, {"uds.content.EcuResetRsp.powerDownTime", 10}},
     {}, {}},
    {"EcuResetRspWithoutPowerDownTime", {0x51, 0x01}, {{"uds.content.EcuResetRsp.subfunction.resetType", 1}}, {},
     {"uds.content.EcuResetRsp.powerDownTime"}},
    {"ClearDtcsReq", {0x14, 0xFF, 0xFF, 0x33, 0x02},
     {{"uds.content.ClearDtcsReq.dtcGroupInfo", 0xFFFF33}, {"uds.content.ClearDtcsReq.memorySelection", 2}}, {}, {}},
    {"ClearDtcsReqWithoutMemorySelection", {0x14, 0xFF, 0xFF, 0xFF}, {{"uds.content.ClearDtcsReq.dtcGroupInfo", 0xFFFFFF}}, {},
     {"uds.content.ClearDtcsReq.memorySelection"}},
    {"ClearDtcsRsp", {0x54}, {{"uds.si", 0x54}}, {}, {"uds.content.ClearDtcsReq.dtcGroupInfo"}},
    {"ReadDtcsReqByStatusMask", {0x19, 0x02, 0xFF}, {{"uds.content.ReadDtcsReq.subfunction.reportType", 2}}, {}, {}},
    {"ReadDtcsReqByDtcNumber", {0x19, 0x04, 0x12, 0x34, 0x56, 0x01}, {{"uds.content.ReadDtcsReq.subfunction", 4}}, {}, {}},
    {"ReadDtcsRspCount", {0x59, 0x01, 0xFF, 0x01, 0x00, 0x05}, {{"uds.content.ReadDtcsRsp.subfunction.reportType", 1}}, {}, {}},
    {"ReadDataByIdReq", {0x22, 0xF1, 0x90, 0xF1, 0x8C}, {{"uds.si", 0x22}}, {}, {}},
    {"ReadDataByIdRsp", {0x62, 0xF1, 0x90, 0x41, 0x42}, {{"uds.content.ReadDataByIdRsp.content.did", 0xF190}},
     {{"uds.content.ReadDataByIdRsp.content", 1, 5}}, {}},
    {"ReadMemoryByAddressReq", {0x23, 0x12, 0x12, 0x34, 0x10},
     {{"uds.content.ReadMemoryByAddressReq.addressAndLengthFormatIdentifier.memorySizeLength", 1},
      {"uds.content.ReadMemoryByAddressReq.addressAndLengthFormatIdentifier.memoryAddressLength", 2},
      {"uds.content.ReadMemoryByAddressReq.memoryAddress", 0x1234}, {"uds.content.ReadMemoryByAddressReq.memorySize", 0x10}},
     {{"uds.content.ReadMemoryByAddressReq.memoryAddress", 2, 4}, {"uds.content.ReadMemoryByAddressReq.memorySize", 4, 5}}, {}},
    {"ReadMemoryByAddressRsp", {0x63, 0xAA, 0xBB}, {}, {{"uds.content.ReadMemoryByAddressRsp.dataRecord", 1, 3}}, {}},
    {"SecurityAccessReqSeed", {0x27, 0x05}, {{"uds.content.SecurityAccessReq.subfunction.securityAccessType", 5}}, {},
     {"uds.content.SecurityAccessReq.parameter"}},
    {"SecurityAccessReqKey", {0x27, 0x06, 0x11, 0x22}, {{"uds.content.SecurityAccessReq.subfunction.securityAccessType", 6}},
     {{"uds.content.SecurityAccessReq.parameter", 2, 4}}, {}},
    {"SecurityAccessRsp", {0x67, 0x05, 0xAA, 0xBB, 0xCC}, {{"uds.content.SecurityAccessRsp.subfunction.securityAccessType", 5}},
     {{"uds.content.SecurityAccessRsp.parameter", 2, 5}}, {}},
    {"CommControlReq", {0x28, 0x05, 0x21, 0x12, 0x34},
     {{"uds.content.CommControlReq.subfunction.controlType", 5}, {"uds.content.CommControlReq.communicationType.subnet", 2},
      {"uds.content.CommControlReq.communicationType.type", 1}, {"uds.content.CommControlReq.nodeId", 0x1234}},
     {{"uds.content.CommControlReq.nodeId", 3, 5}}, {}},
    {"CommControlReqWithoutNode", {0x28, 0x03, 0x01}, {{"uds.content.CommControlReq.communicationType.type", 1}}, {},
     {"uds.content.CommControlReq.nodeId"}},
    {"CommControlRsp", {0x68, 0x03}, {{"uds.content.CommControlRsp.subfunction.controlType", 3}}, {}, {}},
    {"AuthenticationReqTransmitCertificate", {0x29, 0x04, 0x00, 0x01, 0x00, 0x02, 0xAA, 0xBB},
     {{"uds.content.AuthenticationReq.subfunction.authenticationTask", 4},
      {"uds.content.AuthenticationReq.task.transmitCertificate.certificateEvaluationId", 1},
      {"uds.content.AuthenticationReq.task.transmitCertificate.lengthOfCertificateData", 2}},
     {{"uds.content.AuthenticationReq.task.transmitCertificate.certificateData", 6, 8}}, {}},
    {"AuthenticationReqDeAuthenticate", {0x29, 0x00}, {{"uds.content.AuthenticationReq.subfunction.authenticationTask", 0}}, {}, {}},
    {"AuthenticationRsp", {0x69, 0x03, 0x12, 0x00, 0x01, 0xAA},
     {{"uds.content.AuthenticationRsp.subfunction.authenticationTask", 3}, {"uds.content.AuthenticationRsp.returnValue", 0x12}},
     {{"uds.content.AuthenticationRsp.task.proofOfOwnership.sessionKeyInfo", 5, 6}}, {}},
    {"ReadDataByPeriodicIdReq", {0x2A, 0x01, 0xE1, 0xE2}, {{"uds.content.ReadDataByPeriodicIdReq.transmissionMode", 1}},
     {{"uds.content.ReadDataByPeriodicIdReq.pids", 2, 4}}, {}},
    {"ReadDataByPeriodicIdRsp", {0x6A}, {{"uds.si", 0x6A}}, {}, {}},
    {"WriteDataByIdReq", {0x2E, 0xF1, 0x90, 0x41, 0x42}, {{"uds.content.WriteDataByIdReq.did", 0xF190}},
     {{"uds.content.WriteDataByIdReq.data", 3, 5}}, {}},
    {"WriteDataByIdRsp", {0x6E, 0xF1, 0x90}, {{"uds.content.WriteDataByIdRsp.did", 0xF190}}, {}, {}},
    {"IoControlByIdReq", {0x2F, 0x12, 0x34, 0x03, 0x01, 0xFF},
     {{"uds.content.IoControlByIdReq.did", 0x1234}, {"uds.content.IoControlByIdReq.ioControlParameter", 3}},
     {{"uds.content.IoControlByIdReq.data", 4, 6}}, {}},
    {"IoControlByIdRsp", {0x6F, 0x12, 0x34, 0x03, 0x01},
     {{"uds.content.IoControlByIdRsp.did", 0x1234}, {"uds.content.IoControlByIdRsp.ioControlParameter", 3}},
     {{"uds.content.IoControlByIdRsp.data", 4, 5}}, {}},
    {"RoutineControlReq", {0x31, 0x01, 0xFF, 0x00, 0x01, 0x02},
     {{"uds.content.RoutineControlReq.subfunction.routineControlType", 1}, {"uds.content.RoutineControlReq.rid", 0xFF00}},
     {{"uds.content.RoutineControlReq.option", 4, 6}}, {}},
    {"RoutineControlRsp", {0x71, 0x01, 0xFF, 0x00, 0x00, 0xAA},
     {{"uds.content.RoutineControlRsp.rid", 0xFF00}, {"uds.content.RoutineControlRsp.routineInfo", 0}},
     {{"uds.content.RoutineControlRsp.routineStatus", 5, 6}}, {}},
    {"RequestDownloadReq", {0x34, 0x11, 0x24, 0x00, 0x00, 0x10, 0x00, 0x02, 0x00},
     {{"uds.content.RequestDownloadReq.dataFormatIdentifier.compressionMethod", 1},
      {"uds.content.RequestDownloadReq.dataFormatIdentifier.encryptionMethod", 1},
      {"uds.content.RequestDownloadReq.addressAndLengthFormatIdentifier.memorySizeLength", 2},
      {"uds.content.RequestDownloadReq.addressAndLengthFormatIdentifier.memoryAddressLength", 4},
      {"uds.content.RequestDownloadReq.memoryAddress", 0x1000}, {"uds.content.RequestDownloadReq.memorySize", 0x200}},
     {{"uds.content.RequestDownloadReq.memoryAddress", 3, 7}, {"uds.content.RequestDownloadReq.memorySize", 7, 9}}, {}},
    {"RequestDownloadRsp", {0x74, 0x20, 0x0F, 0xFA},
     {{"uds.content.RequestDownloadRsp.lengthFormatIdentifier.maxNumberOfBlockLengthLength", 2},
      {"uds.content.RequestDownloadRsp.maxNumberOfBlockLength", 0x0FFA}},
     {{"uds.content.RequestDownloadRsp.maxNumberOfBlockLength", 2, 4}}, {}},
    {"RequestUploadReq", {0x35, 0x00, 0x44, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x00},
     {{"uds.content.RequestUploadReq.dataFormatIdentifier.compressionMethod", 0},
      {"uds.content.RequestUploadReq.addressAndLengthFormatIdentifier.memorySizeLength", 4},
      {"uds.content.RequestUploadReq.memoryAddress", 0x1000}, {"uds.content.RequestUploadReq.memorySize", 0x200}},
     {}, {}},
    {"RequestUploadRsp", {0x75, 0x10, 0x80},
     {{"uds.content.RequestUploadRsp.lengthFormatIdentifier.maxNumberOfBlockLengthLength", 1},
      {"uds.content.RequestUploadRsp.maxNumberOfBlockLength", 0x80}},
     {}, {}},
    {"TransferDataReq", {0x36, 0x01, 0xAA, 0xBB}, {{"uds.content.TransferDataReq.blockSequenceCounter", 1}},
     {{"uds.content.TransferDataReq.parameter", 2, 4}}, {}},
    {"TransferDataRsp", {0x76, 0x01}, {{"uds.content.TransferDataRsp.blockSequenceCounter", 1}}, {},
     {"uds.content.TransferDataRsp.parameter"}},
    {"RequestTransferExitReq", {0x37, 0xAA}, {}, {{"uds.content.RequestTransferExitReq.parameter", 1, 2}}, {}},
    {"RequestTransferExitRsp", {0x77, 0xBB, 0xCC}, {}, {{"uds.content.RequestTransferExitRsp.parameter", 1, 3}}, {}},
    {"RequestFileTransferReqAdd", {0x38, 0x01, 0x00, 0x03, 0x61, 0x62, 0x63, 0x11, 0x02, 0x00, 0x10, 0x00, 0x08},
     {{"uds.content.RequestFileTransferReq.modeOfOperation.value", 1},
      {"uds.content.RequestFileTransferReq.dataFormatIdentifier.compressionMethod", 1},
      {"uds.content.RequestFileTransferReq.dataFormatIdentifier.encryptionMethod", 1},
      {"uds.content.RequestFileTransferReq.fileSizeUnCompressed", 0x10}, {"uds.content.RequestFileTransferReq.fileSizeCompressed", 8}},
     {{"uds.content.RequestFileTransferReq.filePathAndName", 4, 7}}, {}},
    {"RequestFileTransferReqDelete", {0x38, 0x02, 0x00, 0x03, 0x61, 0x62, 0x63},
     {{"uds.content.RequestFileTransferReq.modeOfOperation.value", 2}}, {{"uds.content.RequestFileTransferReq.filePathAndName", 4, 7}},
     {"uds.content.RequestFileTransferReq.dataFormatIdentifier", "uds.content.RequestFileTransferReq.fileSizeUnCompressed"}},
    {"RequestFileTransferReqRead", {0x38, 0x04, 0x00, 0x01, 0x61, 0x10},
     {{"uds.content.RequestFileTransferReq.dataFormatIdentifier.compressionMethod", 1}}, {},
     {"uds.content.RequestFileTransferReq.fileSizeUnCompressed"}},
    {"RequestFileTransferRspAdd", {0x78, 0x01, 0x02, 0x0F, 0xFA, 0x00},
     {{"uds.content.RequestFileTransferRsp.modeOfOperation.value", 1}, {"uds.content.RequestFileTransferRsp.maxNumberOfBlockLength", 0x0FFA},
      {"uds.content.RequestFileTransferRsp.dataFormatIdentifier.compressionMethod", 0}},
     {}, {"uds.content.RequestFileTransferRsp.fileSizeUncompressedOrDirInfoLength"}},
    {"RequestFileTransferRspRead", {0x78, 0x04, 0x02, 0x0F, 0xFA, 0x11, 0x00, 0x02, 0x00, 0x20, 0x00, 0x10},
     {{"uds.content.RequestFileTransferRsp.dataFormatIdentifier.encryptionMethod", 1},
      {"uds.content.RequestFileTransferRsp.fileSizeUncompressedOrDirInfoLength", 0x20},
      {"uds.content.RequestFileTransferRsp.fileSizeCompressed", 0x10}},
     {}, {}},
    {"RequestFileTransferRspDirRead", {0x78, 0x05, 0x02, 0x0F, 0xFA, 0x00, 0x00, 0x02, 0x01, 0x00},
     {{"uds.content.RequestFileTransferRsp.fileSizeUncompressedOrDirInfoLength", 0x100}}, {},
     {"uds.content.RequestFileTransferRsp.fileSizeCompressed"}},
    {"RequestFileTransferRspDelete", {0x78, 0x02}, {{"uds.content.RequestFileTransferRsp.modeOfOperation.value", 2}}, {},
     {"uds.content.RequestFileTransferRsp.maxNumberOfBlockLength", "uds.content.RequestFileTransferRsp.dataFormatIdentifier"}},
    {"WriteMemoryByAddressReq", {0x3D, 0x12, 0x20, 0x00, 0x04, 0xAA, 0xBB, 0xCC, 0xDD},
     {{"uds.content.WriteMemoryByAddressReq.memoryAddress", 0x2000}, {"uds.content.WriteMemoryByAddressReq.memorySize", 4}},
     {{"uds.content.WriteMemoryByAddressReq.dataRecord", 5, 9}}, {}},
    {"WriteMemoryByAddressRsp", {0x7D, 0x12, 0x20, 0x00, 0x04},
     {{"uds.content.WriteMemoryByAddressRsp.addressAndLengthFormatIdentifier.memoryAddressLength", 2},
      {"uds.content.WriteMemoryByAddressRsp.memoryAddress", 0x2000}, {"uds.content.WriteMemoryByAddressRsp.memorySize", 4}},
     {}, {}},
    {"TesterPresentReq", {0x3E, 0x80},
     {{"uds.content.TesterPresentReq.subfunction.suppressPosRspMsg", 1}, {"uds.content.TesterPresentReq.subfunction", 0x80}}, {}, {}},
    {"TesterPresentRsp", {0x7E, 0x00}, {{"uds.content.TesterPresentRsp.subfunction", 0}}, {}, {}},
    {"ControlDtcSettingReq", {0x85, 0x02, 0xAA}, {{"uds.content.ControlDtcSettingReq.subfunction.dtcSettingType", 2}},
     {{"uds.content.ControlDtcSettingReq.parameter", 2, 3}}, {}},
    {"ControlDtcSettingRsp", {0xC5, 0x01}, {{"uds.content.ControlDtcSettingRsp.subfunction.dtcSettingType", 1}}, {}, {}},
};

} // namespace dissectortest
