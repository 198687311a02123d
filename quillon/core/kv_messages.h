// The window messages that the library posts to its host (WM_USER + 400 and
// up) and the name table used when posts are logged.
#pragma once

#include <string>

#include "platform/messages.h"

namespace quillon {

inline constexpr platform::UINT WM_HalvardInputContainerChange = platform::WM_USER + 400;  // 1424
inline constexpr platform::UINT WM_HalvardFinishedUploadSerialNo = platform::WM_USER + 401;  // 1425
inline constexpr platform::UINT WM_ForceAccountDisplayRefresh = platform::WM_USER + 402;  // 1426
inline constexpr platform::UINT WM_EventsUploadFinished = platform::WM_USER + 403;  // 1427
inline constexpr platform::UINT WM_PanelIncomingByteSignal = platform::WM_USER + 404;  // 1428
inline constexpr platform::UINT WM_PanelOutcomingByteSignal = platform::WM_USER + 405;  // 1429
inline constexpr platform::UINT WM_PanelHangUpReceived = platform::WM_USER + 406;  // 1430
inline constexpr platform::UINT WM_PanelConnectReceived = platform::WM_USER + 407;  // 1431
inline constexpr platform::UINT WM_UploadDownloadInProgress = platform::WM_USER + 408;  // 1432
inline constexpr platform::UINT WM_UploadDownloadFinished = platform::WM_USER + 409;  // 1433
inline constexpr platform::UINT WM_EventsUploadStop = platform::WM_USER + 410;  // 1434
inline constexpr platform::UINT WM_EventsUploadStart = platform::WM_USER + 411;  // 1435
inline constexpr platform::UINT WM_CreateUserListNodes = platform::WM_USER + 412;  // 1436
inline constexpr platform::UINT WM_CreateZoneListNodes = platform::WM_USER + 413;  // 1437
inline constexpr platform::UINT WM_ExitFromProgrammingSheets = platform::WM_USER + 414;  // 1438
inline constexpr platform::UINT WM_PanelCanRefreshProgrammingSheet = platform::WM_USER + 415;  // 1439
inline constexpr platform::UINT WM_MonitoringString = platform::WM_USER + 416;  // 1440
inline constexpr platform::UINT WM_Log = platform::WM_USER + 417;  // 1441
inline constexpr platform::UINT WM_ModuleTransferComplete = platform::WM_USER + 418;  // 1442
inline constexpr platform::UINT WM_ForcePanelConversion = platform::WM_USER + 419;  // 1443
inline constexpr platform::UINT WM_CreateAccount = platform::WM_USER + 420;  // 1444
inline constexpr platform::UINT WM_InvalidUserCode = platform::WM_USER + 421;  // 1445
inline constexpr platform::UINT WM_EndUserOperationCompleted = platform::WM_USER + 422;  // 1446
inline constexpr platform::UINT WM_ValidPCPOrUserCode = platform::WM_USER + 423;  // 1447
inline constexpr platform::UINT WM_HangUp = platform::WM_USER + 424;  // 1448
inline constexpr platform::UINT WM_BusEventReceived = platform::WM_USER + 425;  // 1449
inline constexpr platform::UINT WM_BlockChangeCounter = platform::WM_USER + 426;  // 1450
inline constexpr platform::UINT WM_SerialConnectorProblem = platform::WM_USER + 427;  // 1451
inline constexpr platform::UINT WM_NotRespondingTimeOut = platform::WM_USER + 428;  // 1452
inline constexpr platform::UINT WM_PravikIsOnLine = platform::WM_USER + 429;  // 1453
inline constexpr platform::UINT WM_QuillonFoundAccount = platform::WM_USER + 430;  // 1454
inline constexpr platform::UINT WM_CompatibleFutureVersionDetected = platform::WM_USER + 431;  // 1455
inline constexpr platform::UINT WMP_REFRESHGRID = platform::WM_USER + 432;  // 1456
inline constexpr platform::UINT WM_NEWSCHEDULEFOUND = platform::WM_USER + 433;  // 1457
inline constexpr platform::UINT WM_ABORTOPERATION = platform::WM_USER + 434;  // 1458
inline constexpr platform::UINT WM_ENDTHREAD = platform::WM_USER + 435;  // 1459
inline constexpr platform::UINT WM_EventsUploadForm = platform::WM_USER + 436;  // 1460
inline constexpr platform::UINT WM_UpdateEventsUploadForm = platform::WM_USER + 437;  // 1461
inline constexpr platform::UINT WM_EventsCloseForm = platform::WM_USER + 438;  // 1462
inline constexpr platform::UINT WM_Quillon_Msg = platform::WM_USER + 439;  // 1463
inline constexpr platform::UINT WM_RepClose = platform::WM_USER + 440;  // 1464
inline constexpr platform::UINT WM_EUGetOperationsStatus = platform::WM_USER + 441;  // 1465
inline constexpr platform::UINT WM_EUSetOperationsStatus = platform::WM_USER + 442;  // 1466
inline constexpr platform::UINT WM_CanProgramModuleFlash = platform::WM_USER + 443;  // 1467
inline constexpr platform::UINT WM_Quillon_ModemInitMsg = platform::WM_USER + 444;  // 1468
inline constexpr platform::UINT WM_GlyphonLocateSent = platform::WM_USER + 445;  // 1469
inline constexpr platform::UINT WM_Quillon_FlashCommandFailed = platform::WM_USER + 446;  // 1470
inline constexpr platform::UINT WM_Glyphon_DirectComReady = platform::WM_USER + 447;  // 1471
inline constexpr platform::UINT WM_ShowConnectDlg = platform::WM_USER + 448;  // 1472
inline constexpr platform::UINT WM_GlyphonTransferDone = platform::WM_USER + 449;  // 1473
inline constexpr platform::UINT WM_GlyphonBeginToTransfer = platform::WM_USER + 450;  // 1474
inline constexpr platform::UINT WM_GlyphonTransferCompleted = platform::WM_USER + 451;  // 1475
inline constexpr platform::UINT WM_ReCreateQuillon = platform::WM_USER + 452;  // 1476
inline constexpr platform::UINT WM_GlyphonDirectConnectFailed = platform::WM_USER + 453;  // 1477
inline constexpr platform::UINT WM_FrmGlyphonClosed = platform::WM_USER + 454;  // 1478
inline constexpr platform::UINT WM_LumoraModuleUpdateFailed = platform::WM_USER + 455;  // 1479
inline constexpr platform::UINT WM_ForceSaveControlPanelEeprom = platform::WM_USER + 456;  // 1480
inline constexpr platform::UINT WM_ForceConnectToPanel = platform::WM_USER + 457;  // 1481
inline constexpr platform::UINT WM_GlyphonForceClosing = platform::WM_USER + 458;  // 1482
inline constexpr platform::UINT WM_SIQ2_RAM_Result = platform::WM_USER + 459;  // 1483
inline constexpr platform::UINT WM_SIQ2_RAM_ScenarioBlockCounter = platform::WM_USER + 460;  // 1484
inline constexpr platform::UINT WM_SIQ2_DoVerifyBlocCnt = platform::WM_USER + 461;  // 1485
inline constexpr platform::UINT WM_SIQ2_RAM_BlockCounter = platform::WM_USER + 462;  // 1486
inline constexpr platform::UINT WM_CounterfeitedPanelDetected = platform::WM_USER + 463;  // 1487
inline constexpr platform::UINT WM_Quillon_SJQ2UploadFailed = platform::WM_USER + 464;  // 1488
inline constexpr platform::UINT WM_ConnectionChangeCounter = platform::WM_USER + 465;  // 1489
inline constexpr platform::UINT WM_NotifyNewEvents = platform::WM_USER + 500;  // 1524
inline constexpr platform::UINT WM_NotifyMinProgHasChanged = platform::WM_USER + 501;  // 1525
inline constexpr platform::UINT WM_SIQ2NotifyCategoryChanged = platform::WM_USER + 600;  // 1624
inline constexpr platform::UINT WM_SIQ2NotifyValidateProg = platform::WM_USER + 601;  // 1625
inline constexpr platform::UINT WM_OpenHAWnd = platform::WM_USER + 602;  // 1626
inline constexpr platform::UINT WM_UpdateToolbar = platform::WM_USER + 603;  // 1627
inline constexpr platform::UINT WM_UpdatePanelIdPCPassword = platform::WM_USER + 604;  // 1628
inline constexpr platform::UINT WM_LST_EditNode = platform::WM_USER + 605;  // 1629
inline constexpr platform::UINT WM_LST_CancelEditNode = platform::WM_USER + 606;  // 1630
inline constexpr platform::UINT WM_LST_EndEditNode = platform::WM_USER + 607;  // 1631
inline constexpr platform::UINT WM_HA_LoadMacro = platform::WM_USER + 608;  // 1632
inline constexpr platform::UINT WM_HA_LoadSwitchButton = platform::WM_USER + 609;  // 1633
inline constexpr platform::UINT WM_PanelCannotProcessCommand = platform::WM_USER + 610;  // 1634
inline constexpr platform::UINT WM_ModuleCannotProcessCommand = platform::WM_USER + 611;  // 1635
inline constexpr platform::UINT WM_PanelDetected = platform::WM_USER + 614;  // 1638
inline constexpr platform::UINT WM_IPModuleLocateDNSCompleted = platform::WM_USER + 615;  // 1639
inline constexpr platform::UINT WM_IPModuleLocateCompleted = platform::WM_USER + 616;  // 1640
inline constexpr platform::UINT WM_IPModuleWebPageRequest = platform::WM_USER + 617;  // 1641
inline constexpr platform::UINT WM_IPModuleAlreadyConnected = platform::WM_USER + 618;  // 1642
inline constexpr platform::UINT WM_EndUserOperationFailed = platform::WM_USER + 619;  // 1643
inline constexpr platform::UINT WM_MonitoringStringEx = platform::WM_USER + 620;  // 1644
inline constexpr platform::UINT WM_ConnectionStatus = platform::WM_USER + 621;  // 1645
inline constexpr platform::UINT WM_TransferRecordsCompleted = platform::WM_USER + 630;  // 1654
inline constexpr platform::UINT WM_ConnectionParamsChanged = platform::WM_USER + 631;  // 1655
inline constexpr platform::UINT WM_PanelCommandError = platform::WM_USER + 632;  // 1656
inline constexpr platform::UINT WM_IPModuleEventsBufferTimeout = platform::WM_USER + 638;  // 1662
// Posted but not in the name table.
inline constexpr platform::UINT WM_UploadRecordResult = platform::WM_USER + 467;  // 1491
inline constexpr platform::UINT WM_DownloadRecordResult = platform::WM_USER + 468;  // 1492
inline constexpr platform::UINT WM_PrivateIPAddressLookupCompleted = platform::WM_USER + 633;  // 1657
inline constexpr platform::UINT WM_IPCallBackWaiting = platform::WM_USER + 634;  // 1658
inline constexpr platform::UINT WM_IPCallBackAccepted = platform::WM_USER + 635;  // 1659
inline constexpr platform::UINT WM_RemoteRegistrationStatus = platform::WM_USER + 639;  // 1663
inline constexpr platform::UINT WM_QuillonDestroyed = platform::WM_USER + 640;  // 1664
inline constexpr platform::UINT WM_SMSSendResult = platform::WM_USER + 641;  // 1665
inline constexpr platform::UINT WM_IPModuleDisconnected = platform::WM_USER + 642;  // 1666

// The table name of a message number; "Message = WM_USER + <number - 1024>"
// for a number not in the table.
std::string MessageName(platform::UINT message);
// Number of names in the table.
int MessageNameCount();

}  // namespace quillon
