// The update task that a product's thread runs.
#include <exception>
#include <memory>
#include <thread>

#include "ostrel/firmware/connection.h"
#include "ostrel/firmware/producttext.h"
#include "ostrel/products/factories.h"
#include "ostrel/products/product.h"
#include "ostrel/programming/audioconsoleprog.h"
#include "ostrel/programming/audioprog.h"
#include "ostrel/programming/createboot.h"
#include "ostrel/programming/defaultprog.h"
#include "ostrel/programming/fpgaprog.h"
#include "ostrel/programming/languageprog.h"
#include "ostrel/programming/languagesetprog.h"
#include "platform/sysutils.h"
#include "platform/thread.h"

namespace ostrel {

void TProduct::Debug(const char* what) { DebugOutput(platform::Format("TProduct(%s).%s", ClassName(), what)); }

uint8_t TProduct::StartProg(const std::string& fileName, const TProductInfoList* infos) {
  if (!infos) return 3;
  FBusy = 1;
  FState.FBusy = true;
  FProductInfos.Assign(*infos);
  for (int32_t i = 0; i < FProductInfos.Count(); ++i) FProductInfos.Items(i)->Result = 0;
  TProtocol::BuildModuleBlocks(FProductInfos);
  FFileName = fileName;
  AudioFileParser->SetFileName(fileName);
  FUpdateVersion.Clear();
  if (FProductInfos.Count() > 0) {
    if (FProductInfos.Items(0)->BusKind == 1) FNetTarget = 1;
    if (FProductInfos.Items(0)->BusKind == 2) FNetTarget = 4;
  }
  FTask = TASK_PROG;
  FTaskEvent.Set();
  return 2;
}

void TProduct::StopProg() {
  // The task thread alone writes the result byte: it turns the stop flag
  // into 6 after each stage.
  FStopping = 1;
  FBusy = 0;
  FState.FBusy = false;
  FDetect->SetRunning(false);
  try {
    if (const TConnectionRef connection = Connection()) connection->Abort();
  } catch (...) {
  }
}

uint8_t TProduct::UnlessStopped(uint8_t result) const { return FStopping.load() ? uint8_t(resStopped) : result; }

void TProduct::SignalTerminate() {
  FTask = TASK_TERMINATE;
  FTaskEvent.Set();
}

uint32_t TProduct::WaitForAnswer(uint32_t ms) { return FAnswerEvent.WaitFor(ms); }

uint8_t TProduct::WaitForHostAnswer(platform::TAnswerCell& answer) {
  // Woken by the answer export or by a stop; a person may take minutes.
  platform::TWaitable* ends[] = {&FStopping.Event(), &answer.Event()};
  for (;;) {
    if (FStopping.load()) return 0;
    if (const uint8_t value = answer.load()) return value;
    platform::WaitForMultipleObjects(2, ends, false, platform::INFINITE);
  }
}

uint8_t TProduct::AskHostForLogin() {
  FContext->LoginAnswer = 0;
  if (OnLogin) OnLogin();
  const uint8_t answer = WaitForHostAnswer(FContext->LoginAnswer);
  return answer == resSuccess ? resSuccess : resStopped;
}

bool TProduct::AskLanguageSet() {
  if (!OnLanguageSet) return false;
  FContext->LanguageSetAnswer = 0;
  OnLanguageSet(FContext->ProductLanguageSet, FContext->FileLanguageSet);
  return true;
}

std::unique_ptr<TProgramming> TProduct::CreateProgramming(uint8_t areaKind, uint8_t major, uint8_t minor,
                                                          uint8_t build) {
  switch (areaKind) {
    case akFirmware:
      FProgramming.reset();
      return CreateBootProg(*this, major, minor, build);
    case akDefault:
      FProgramming.reset();
      if (FIsModule) return std::make_unique<TModuleDefaultProg>(*this);
      return std::make_unique<TDefaultProg>(*this);
    case akLanguage:
      FProgramming.reset();
      return std::make_unique<TLanguageProg>(*this);
    case akLanguageSet:
      FProgramming.reset();
      return std::make_unique<TLanguageSetProg>(*this);
    case akAudioConsole: {
      FProgramming.reset();
      auto prog = std::make_unique<TAudioConsoleProg>(*this, FAppVersion);
      prog->FReadBackFolder = ProgramFolder();
      return prog;
    }
    case akAudio:
      FProgramming.reset();
      return std::make_unique<TAudioProg>(*this);
    case akFPGA:
      FProgramming.reset();
      return std::make_unique<TFPGAProg>(*this);
    default:
      // The procedures of the other kinds are not built yet.
      return nullptr;
  }
}

void TProduct::Execute() {
  Debug("Execute: [ENTER]");
  SetThreadName(platform::Format("%s : %s", ClassName(), ParentClassName()), 0);
  bool done = false;
  while (!done && !Terminated()) {
    FTaskEvent.WaitFor(platform::INFINITE);
    switch (FTask.load()) {
      case TASK_PROG:
        Debug("Execute: TASK_PROG [SIGNALED]");
        // A step that raises ends the task as a failure, never in silence.
        try {
          Execute_TaskBegin();
        } catch (const std::exception& e) {
          Debug(platform::Format("Execute: TASK_PROG [Exception] %s", e.what()).c_str());
          Result() = FStopping.load() ? 6 : 3;
        } catch (...) {
          Result() = FStopping.load() ? 6 : 3;
        }
        try {
          Execute_TaskCleanUp();
        } catch (...) {
          Debug("Execute: TASK_PROG [Execute_TaskCleanUp Exception]");
        }
        if (Result() == 6) {
          Stop();
          done = true;
        } else {
          Debug("Execute: TASK_PROG [DONE]");
        }
        break;
      case TASK_TERMINATE:
        Debug("Execute: TASK_TERMINATE SIGNALED");
        Stop();
        done = true;
        break;
      default:
        break;
    }
    FStopping = 0;
    FBusy = 0;
    FState.FBusy = false;
    // A terminate request that came during the task is kept for the next turn
    // (its event is set already).
    int32_t task = FTask.load();
    while (task != TASK_TERMINATE && !FTask.compare_exchange_weak(task, TASK_NONE)) {
    }
    std::this_thread::yield();
  }
  auto terminated = std::move(OnTerminated);
  OnTerminated = nullptr;
  if (terminated) terminated();
  Debug("Execute: [LEAVE]");
}

void TProduct::PrepareVersionQuestion() {
  auto copySelection = [this] {
    for (int32_t e = 0; e < FProductInfos.Count(); ++e) {
      TProductInfo* info = FProductInfos.Items(e);
      for (int32_t j = 0; j < info->Processors.Count() && j < FParts.Count(); ++j)
        info->Processors.Items(j)->Update() = FParts.GetPart(j)->FSelected ? 1 : 0;
    }
  };
  if (FProtocolId == 0) {
    copySelection();
    return;
  }
  if (FProductInfos.Count() == 0) return;
  TProductInfo* first = FProductInfos.Items(0);
  const uint8_t f = FFamilyCode, c = FProductCode;
  if (f == 0xA1 && (c == 0x22 || c == 0x23 || c == 0x59 || c == 0x5A)) {
    FillPanelVersions();
    FillPartVersions();
    copySelection();
    return;
  }
  const bool groupA = f == 0xA5 && (c == 0x24 || c == 0x4E || c == 0x26 || c == 0x4F || c == 0x83);
  const bool groupB = f == 0xB1 && (c == 0x55 || c == 0x64 || c == 0x65);
  const bool groupC = f == 0xA4 && (c == 0x1E || c == 0x50 || c == 0x1F || c == 0x51 || c == 0x20 || c == 0x52);
  if (groupA || groupB || groupC) {
    TProcessorInfoList& cpus = first->Processors;
    TVersionList& reported = FContext->ReportedVersions;
    if (groupA && cpus.Count() == 2) cpus.Add(std::make_unique<TProcessorInfo>());
    if (groupB) {
      if (cpus.Count() == 2) {
        cpus.Add(std::make_unique<TProcessorInfo>());
        cpus.Add(std::make_unique<TProcessorInfo>());
      }
      if (reported.GetCount() == 3) reported.Add(std::make_unique<TVersion>());
    }
    if (groupC) {
      if (FProtocolId == 3) {
        FSerialFilter = 1;
        CreatePartList();
      }
      if (cpus.Count() == 1) cpus.Add(std::make_unique<TProcessorInfo>());
    }
    for (int32_t j = 0; j < cpus.Count(); ++j) {
      TProcessorInfo* cpu = cpus.Items(j);
      TPart* part = j < FParts.Count() ? FParts.GetPart(j) : nullptr;
      const TVersion v = part ? part->FStructure.FVersion : TVersion();
      cpu->Version2Major = v.Major();
      cpu->Version2Minor = v.Minor();
      cpu->Version2Build = v.Build();
      if (groupB)
        cpu->Update() = part && part->FSelected ? 1 : 0;
      else
        cpu->Update() = (v.Major() | v.Minor() | v.Build()) ? 1 : 0;
      if (j < reported.GetCount()) {
        const TVersion* r = reported.GetVersion(j);
        cpu->VersionMajor = r->Major();
        cpu->VersionMinor = r->Minor();
        cpu->VersionBuild = r->Build();
      }
      cpu->PartEncryptionID() = part ? part->FEncryptionID : 0;
    }
    first->ModuleByte = FProtocolId;
    return;
  }
  first->ModuleByte = FProtocolId;
}

bool TProduct::RunNetworkLogin() {
  const TConnectionRef connection = Connection();
  const uint8_t type = connection ? connection->FConnectionType : 0;
  const bool routeA = FFamilyCode == 0xA3 && (FProductCode == 0x7B || FProductCode == 0x82) &&
                      (type != 0 || FCommand[8] != 0);
  const bool routeB = FProductCode == 0x77 && connection && type == 5;
  if (!routeA && !routeB) return false;
  uint8_t& result = Result();
  const std::string folder = BinFilesFolder();
  SaveFirmwareFile(folder, "firmware.bin", FCUFFile->FirmwareVersion);
  ExtractBinFiles(folder);
  if (connection) connection->FNetworkLogin = 1;
  const uint8_t flag = FProductCode == 0x77 ? 1 : 0;
  result = FContext->LoginUnified ? FContext->LoginUnified("", "", flag) : 3;
  if (routeB || result != 6) SetStage(0, 7);
  FStopping = 1;
  return true;
}

void TProduct::Execute_TaskBegin() {
  Debug("Execute_TaskBegin: [ENTER]");
  struct Leave {
    TProduct* self;
    ~Leave() { self->Debug("Execute_TaskBegin: [LEAVE]"); }
  } leave{this};
  uint8_t& result = Result();
  SetStage(0, 1);
  FPartCount = 0;
  result = UnlessStopped(LoadUpdateFile());
  if (result == 6) return;
  if (RunNetworkLogin()) return;
  if (result != 2 || FStopping.load()) return;

  SetStage(0, 2);
  result = UnlessStopped(Connect());
  if (result != 2 && result != 6 && result != 60 && result != 61) result = 33;
  if (result != 2) return;

  if (FProductInfos.Count() > 0) FProductInfos.Items(0)->ModuleWord = 0;

  if (OnVersion) {
    Disconnect();
    FContext->VersionAnswer = 0;
    if (FFileKind == 0 || FFileKind == 1) {
      if (FFileKind == 0) {
        PrepareVersionQuestion();
        FUpdateVersion.Assign(FCUFFile->FirmwareVersion);
      } else if (FCEFFile->Sections.Count() > 0) {
        FUpdateVersion.Assign(FCEFFile->Sections.GetSection(0)->Version);
      }
      OnVersion(FProductInfos, FUpdateVersion, FCUFFile->SerialNumbers);
      const uint8_t answer = WaitForHostAnswer(FContext->VersionAnswer);
      if (answer == 0 || answer == 1) {
        result = 6;
      } else if (answer == 2 && FFileKind == 0) {
        for (int32_t e = 0; e < FProductInfos.Count(); ++e) {
          TProductInfo* info = FProductInfos.Items(e);
          for (int32_t j = 0; j < info->Processors.Count() && j < FParts.Count(); ++j) {
            TPart* part = FParts.GetPart(j);
            part->FSelected = info->Processors.Items(j)->Update() != 0;
            if (part->FSelected) ++FPartCount;
          }
        }
      }
    }
    if (result == 2) Connect();
    result = FStopping.load() ? 6 : result;
    if (result != 2) return;
  }

  if (GCon) GCon->FCurrentProtocolID = FProtocolId;
  result = UnlessStopped(PrepareUpdate());
  if (result != 2 && result != 6) result = 35;
  if (result != 2) return;
  result = UnlessStopped(StartUpdate());
  if (result != 2) return;

  const TConnectionRef connection = Connection();
  const bool serialLink = !connection || connection->FConnectionType == 0;
  for (int32_t i = 0; i < FParts.Count() && result == 2; ++i) {
    TPart* part = FParts.GetPart(i);
    if (!part->FSelected) continue;
    for (int32_t j = 0; j < part->Count() && result == 2; ++j) {
      TArea* area = part->GetArea(j);
      if (area->Empty) continue;
      FProgramming = CreateProgramming(area->Kind, FBootVersion.Major(), FBootVersion.Minor(),
                                       FBootVersion.Build());
      if (!FProgramming) {
        result = 101;
        break;
      }
      for (int32_t k = 0; k < area->Count && result == 2; ++k) {
        SetStage(i, 5);
        if (WaitWithProgress(1000, false) == 6) {
          result = 6;
          break;
        }
        result = UnlessStopped(EnterProgramming(i, j, k));
        DebugOutput(platform::Format("TProduct.Execute_TaskBegin: EnterProgramming result = %d", result));
        if (result != 2 && result != 6) result = 36;
        if (result != 2) break;
        auto step = [&]() -> bool {
          result = UnlessStopped(ValidateEnterProgramming(i, j, k));
          DebugOutput(platform::Format("TProduct.Execute_TaskBegin: Validate enter prog result = %d", result));
          if (result != 2) return false;
          SetStage(i, 3);
          result = UnlessStopped(Format(i, j, k));
          DebugOutput(platform::Format("TProduct.Execute_TaskBegin: Format result = %d", result));
          if (result != 2) return false;
          if (!serialLink) result = Initialize(i, j, 9600);
          if (FStopping.load()) {
            result = 6;
            return false;
          }
          DebugOutput("TProduct.Execute_TaskBegin: before Validate Format");
          SetStage(i, 4);
          result = UnlessStopped(ValidateFormat(i, j, k));
          DebugOutput(platform::Format("TProduct.Execute_TaskBegin: Validate Format result = %d", result));
          if (result != 2) return false;
          DebugOutput("TProduct.Execute_TaskBegin: before Initialize");
          result = UnlessStopped(Initialize(i, j, k));
          DebugOutput(platform::Format("TProduct.Execute_TaskBegin: Initialize result = %d", result));
          if (result != 2 && result != 6) result = 40;
          if (result != 2) return false;
          SetStage(i, 6);
          result = UnlessStopped(Programming(i, j, k));
          DebugOutput(platform::Format("TProduct.Execute_TaskBegin: Programming result = %d", result));
          if (result != 2 && result != 6) result = 42;
          if (result != 2) return false;
          SetStage(i, 7);
          result = UnlessStopped(ValidateProgramming(i, j, k));
          DebugOutput(platform::Format("TProduct.Execute_TaskBegin: ValidateProgramming result = %d", result));
          return true;
        };
        step();
        // The exit rule.
        switch (result) {
          case 6: case 4: case 46: case 47: case 48: case 49: case 50: case 51: case 52:
            break;
          default:
            if (UnlessStopped(ExitProgramming(i, j, k)) == 6) result = 6;
        }
      }
      // A joined image ends the area loop early (the part has fewer areas now).
    }
  }
  if (result != 6 && result != 4) FinishUpdate();
  result = UnlessStopped(result);
}

void TProduct::Execute_TaskCleanUp() {
  Debug("Execute_TaskCleanUp: [ENTER]");
  struct Leave {
    TProduct* self;
    ~Leave() { self->Debug("Execute_TaskCleanUp: [LEAVE]"); }
  } leave{this};
  uint8_t& result = Result();
  if (const TConnectionRef connection = Connection()) {
    const uint8_t type = connection->FConnectionType;
    const bool disconnect = type == 0 || type == 5 || type == 6 || (result != 6 && result != 4);
    if (disconnect) {
      const uint8_t remembered = result;
      try {
        result = Disconnect();
      } catch (...) {
        result = 3;
      }
      if (remembered != 2) result = remembered;
    }
  }
  if (result == 2) {
    if (OnSuccess) OnSuccess();
  } else if (result == 6 || result == 8) {
    SetSelectedResults(6);
    if (OnStopped) OnStopped();
  } else if (result == 1) {
    // No module succeeded: a failure, and the entries keep their own results.
    if (OnResult) OnResult(FContext->Results);
  } else {
    SetSelectedResults(3);
    if (OnResult) OnResult(FContext->Results);
  }
}

uint8_t TProduct::LoadUpdateFile() {
  TProductOwner owner;
  uint8_t state = 3;
  if (OnLoad) OnLoad();
  uint8_t major = FVariantMajor, minor = FVariantMinor;
  if (FFamilyCode == 0xA3 && FProductCode == 0x0C) {
    major = 2;
    minor = 0;
  }
  TProduct* other = ComparisonFactory ? ComparisonFactory(FFamilyCode, FProductCode, major, minor)
                                      : CreateNewProductByID(FFamilyCode, FProductCode, major, minor);
  owner.SetProduct(other);
  if (!other) return state;
  struct End {
    TProductOwner& owner;
    ~End() { owner.TerminateProduct(); }
  } end{owner};

  if (IsWAVFile(FFileName)) {
    FFileKind = 2;
    return LoadAudioData(FFileName) ? 2 : 104;
  }
  if (IsBINFile(FFileName)) {
    FFileKind = 3;
    return LoadAudioBinData(FFileName) ? 2 : 104;
  }
  if (!IsCUFFile(FFileName) && !IsCEFFile(FFileName)) return state;
  state = 31;
  if (FCUFFile->LoadFromFile(FFileName) && other->LoadFromFile(*FCUFFile)) {
    other->FSerialNumbers.Assign(FCUFFile->SerialNumbers);
    state = 32;
    TProductID wanted(FProductCode, FFamilyCode, TVersion(FCUFFile->VariantMajor, FCUFFile->VariantMinor, 0));
    TProductIDList& ids = FCUFFile->ProductIds;
    ids.MatchIndex = ids.IndexOf(wanted);
    if (ids.MatchIndex != -1) {
      other->FProductIds.Assign(ids);
      std::vector<int32_t> indexes;
      for (int32_t i = 0; i < other->FParts.Count(); ++i) indexes.push_back(other->FParts.GetPart(i)->FIndex);
      Assign(*other);
      MirrorIdentity();
      for (int32_t i = 0; i < FParts.Count() && i < int32_t(indexes.size()); ++i)
        FParts.GetPart(i)->FIndex = indexes[size_t(i)];
      FFileKind = 0;
      // The 1.2.0 bootloader's first description frame carries it.
      FState.FFileHeaderByte = FCUFFile->Reserved;
      FHasDefaults = 0;
      for (int32_t i = 0; i < FParts.Count(); ++i) {
        TPart* part = FParts.GetPart(i);
        if (part->Count() > 0 && part->GetArea(0)->Kind == akDefault) {
          FHasDefaults = 1;
          ++FPartCount;
          break;
        }
      }
      state = 2;
    }
  } else if (FCUFFile->Status == fhsNewer) {
    state = 115;
  }
  FCUFFile->Close();
  if (state != 2 && state != 115 && state != 32 && FCEFFile->LoadFromFile(FFileName) &&
      other->LoadFromCEF(*FCEFFile)) {
    state = 32;
    TSectionCEF* first = FCEFFile->Sections.GetSection(0);
    if (first->ProductCode == FProductCode && first->FamilyCode == FFamilyCode) {
      Assign(*other);
      MirrorIdentity();
      FFileKind = 1;
      state = 2;
    }
  }
  return state;
}

}  // namespace ostrel
