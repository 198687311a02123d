#include "quillon/core/kv_messages.h"

#include <algorithm>
#include <iterator>

namespace quillon {

namespace {
struct TName {
  platform::UINT Message;
  const char* Name;
};
// Ascending by number.
const TName kNames[] = {
    {WM_HalvardInputContainerChange, "WM_HalvardInputContainerChange"},
    {WM_HalvardFinishedUploadSerialNo, "WM_HalvardFinishedUploadSerialNo"},
    {WM_ForceAccountDisplayRefresh, "WM_ForceAccountDisplayRefresh"},
    {WM_EventsUploadFinished, "WM_EventsUploadFinished"},
    {WM_PanelIncomingByteSignal, "WM_PanelIncomingByteSignal"},
    {WM_PanelOutcomingByteSignal, "WM_PanelOutcomingByteSignal"},
    {WM_PanelHangUpReceived, "WM_PanelHangUpReceived"},
    {WM_PanelConnectReceived, "WM_PanelConnectReceived"},
    {WM_UploadDownloadInProgress, "WM_UploadDownloadInProgress"},
    {WM_UploadDownloadFinished, "WM_UploadDownloadFinished"},
    {WM_EventsUploadStop, "WM_EventsUploadStop"},
    {WM_EventsUploadStart, "WM_EventsUploadStart"},
    {WM_CreateUserListNodes, "WM_CreateUserListNodes"},
    {WM_CreateZoneListNodes, "WM_CreateZoneListNodes"},
    {WM_ExitFromProgrammingSheets, "WM_ExitFromProgrammingSheets"},
    {WM_PanelCanRefreshProgrammingSheet, "WM_PanelCanRefreshProgrammingSheet"},
    {WM_MonitoringString, "WM_MonitoringString"},
    {WM_Log, "WM_Log"},
    {WM_ModuleTransferComplete, "WM_ModuleTransferComplete"},
    {WM_ForcePanelConversion, "WM_ForcePanelConversion"},
    {WM_CreateAccount, "WM_CreateAccount"},
    {WM_InvalidUserCode, "WM_InvalidUserCode"},
    {WM_EndUserOperationCompleted, "WM_EndUserOperationCompleted"},
    {WM_ValidPCPOrUserCode, "WM_ValidPCPOrUserCode"},
    {WM_HangUp, "WM_HangUp"},
    {WM_BusEventReceived, "WM_BusEventReceived"},
    {WM_BlockChangeCounter, "WM_BlockChangeCounter"},
    {WM_SerialConnectorProblem, "WM_SerialConnectorProblem"},
    {WM_NotRespondingTimeOut, "WM_NotRespondingTimeOut"},
    {WM_PravikIsOnLine, "WM_PravikIsOnLine"},
    {WM_QuillonFoundAccount, "WM_QuillonFoundAccount"},
    {WM_CompatibleFutureVersionDetected, "WM_CompatibleFutureVersionDetected"},
    {WMP_REFRESHGRID, "WMP_REFRESHGRID"},
    {WM_NEWSCHEDULEFOUND, "WM_NEWSCHEDULEFOUND"},
    {WM_ABORTOPERATION, "WM_ABORTOPERATION"},
    {WM_ENDTHREAD, "WM_ENDTHREAD"},
    {WM_EventsUploadForm, "WM_EventsUploadForm"},
    {WM_UpdateEventsUploadForm, "WM_UpdateEventsUploadForm"},
    {WM_EventsCloseForm, "WM_EventsCloseForm"},
    {WM_Quillon_Msg, "WM_Quillon_Msg"},
    {WM_RepClose, "WM_RepClose"},
    {WM_EUGetOperationsStatus, "WM_EUGetOperationsStatus"},
    {WM_EUSetOperationsStatus, "WM_EUSetOperationsStatus"},
    {WM_CanProgramModuleFlash, "WM_CanProgramModuleFlash"},
    {WM_Quillon_ModemInitMsg, "WM_Quillon_ModemInitMsg"},
    {WM_GlyphonLocateSent, "WM_GlyphonLocateSent"},
    {WM_Quillon_FlashCommandFailed, "WM_Quillon_FlashCommandFailed"},
    {WM_Glyphon_DirectComReady, "WM_Glyphon_DirectComReady"},
    {WM_ShowConnectDlg, "WM_ShowConnectDlg"},
    {WM_GlyphonTransferDone, "WM_GlyphonTransferDone"},
    {WM_GlyphonBeginToTransfer, "WM_GlyphonBeginToTransfer"},
    {WM_GlyphonTransferCompleted, "WM_GlyphonTransferCompleted"},
    {WM_ReCreateQuillon, "WM_ReCreateQuillon"},
    {WM_GlyphonDirectConnectFailed, "WM_GlyphonDirectConnectFailed"},
    {WM_FrmGlyphonClosed, "WM_FrmGlyphonClosed"},
    {WM_LumoraModuleUpdateFailed, "WM_LumoraModuleUpdateFailed"},
    {WM_ForceSaveControlPanelEeprom, "WM_ForceSaveControlPanelEeprom"},
    {WM_ForceConnectToPanel, "WM_ForceConnectToPanel"},
    {WM_GlyphonForceClosing, "WM_GlyphonForceClosing"},
    {WM_SIQ2_RAM_Result, "WM_SIQ2_RAM_Result"},
    {WM_SIQ2_RAM_ScenarioBlockCounter, "WM_SIQ2_RAM_ScenarioBlockCounter"},
    {WM_SIQ2_DoVerifyBlocCnt, "WM_SIQ2_DoVerifyBlocCnt"},
    {WM_SIQ2_RAM_BlockCounter, "WM_SIQ2_RAM_BlockCounter"},
    {WM_CounterfeitedPanelDetected, "WM_CounterfeitedPanelDetected"},
    {WM_Quillon_SJQ2UploadFailed, "WM_Quillon_SJQ2UploadFailed"},
    {WM_ConnectionChangeCounter, "WM_ConnectionChangeCounter"},
    {WM_NotifyNewEvents, "WM_NotifyNewEvents"},
    {WM_NotifyMinProgHasChanged, "WM_NotifyMinProgHasChanged"},
    {WM_SIQ2NotifyCategoryChanged, "WM_SIQ2NotifyCategoryChanged"},
    {WM_SIQ2NotifyValidateProg, "WM_SIQ2NotifyValidateProg"},
    {WM_OpenHAWnd, "WM_OpenHAWnd"},
    {WM_UpdateToolbar, "WM_UpdateToolbar"},
    {WM_UpdatePanelIdPCPassword, "WM_UpdatePanelIdPCPassword"},
    {WM_LST_EditNode, "WM_LST_EditNode"},
    {WM_LST_CancelEditNode, "WM_LST_CancelEditNode"},
    {WM_LST_EndEditNode, "WM_LST_EndEditNode"},
    {WM_HA_LoadMacro, "WM_HA_LoadMacro"},
    {WM_HA_LoadSwitchButton, "WM_HA_LoadSwitchButton"},
    {WM_PanelCannotProcessCommand, "WM_PanelCannotProcessCommand"},
    {WM_ModuleCannotProcessCommand, "WM_ModuleCannotProcessCommand"},
    {WM_PanelDetected, "WM_PanelDetected"},
    {WM_IPModuleLocateDNSCompleted, "WM_IPModuleLocateDNSCompleted"},
    {WM_IPModuleLocateCompleted, "WM_IPModuleLocateCompleted"},
    {WM_IPModuleWebPageRequest, "WM_IPModuleWebPageRequest"},
    {WM_IPModuleAlreadyConnected, "WM_IPModuleAlreadyConnected"},
    {WM_EndUserOperationFailed, "WM_EndUserOperationFailed"},
    {WM_MonitoringStringEx, "WM_MonitoringStringEx"},
    {WM_ConnectionStatus, "WM_ConnectionStatus"},
    {WM_TransferRecordsCompleted, "WM_TransferRecordsCompleted"},
    {WM_ConnectionParamsChanged, "WM_ConnectionParamsChanged"},
    {WM_PanelCommandError, "WM_PanelCommandError"},
    {WM_IPModuleEventsBufferTimeout, "WM_IPModuleEventsBufferTimeout"},
};
}  // namespace

std::string MessageName(platform::UINT message) {
  const auto it = std::lower_bound(std::begin(kNames), std::end(kNames), message,
                                   [](const TName& n, platform::UINT m) { return n.Message < m; });
  if (it != std::end(kNames) && it->Message == message) return it->Name;
  return "Message = WM_USER + " + std::to_string(int64_t(message) - int64_t(platform::WM_USER));
}

int MessageNameCount() { return int(std::size(kNames)); }

}  // namespace quillon
