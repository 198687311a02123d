{ Reference for the component-stream form, built with Free Pascal's TWriter/TReader.
    filer_oracle write FILE      writes a component with every kind of value
    filer_oracle copy IN OUT     reads a component from IN and writes it again to OUT }
program filer_oracle;
{$mode objfpc}{$H+}
uses SysUtils, Classes;
type
  TColor = (clRed, clGreen, clBlue);
  TFlag = (fA, fB, fC, fD);
  TFlags = set of TFlag;

  TSub = class(TPersistent)
  private
    FA: Integer; FS: string;
  published
    property A: Integer read FA write FA;
    property S: string read FS write FS;
  end;

  TItem = class(TCollectionItem)
  private
    FN: Integer; FData: TMemoryStream;
    procedure ReadData(S: TStream);
    procedure WriteData(S: TStream);
  protected
    procedure DefineProperties(Filer: TFiler); override;
  public
    constructor Create(ACollection: TCollection); override;
    destructor Destroy; override;
  published
    property N: Integer read FN write FN;
  end;

  TOracle = class(TComponent)
  private
    FI1, FI2, FI3, FI4, FI5, FI6, FI7, FI8, FI9, FI10, FI11: Integer;
    FL1, FL2, FL3, FL4: Int64;
    FB: Byte; FW: Word; FC1, FC2: Cardinal;
    FColor: TColor; FFlags, FNoFlags: TFlags; FOn, FOff: Boolean;
    FE1, FE2, FEZero: Extended;
    FS, FS255, FS256, FSEmpty, FU: string;
    FWide: WideString;
    FItems: TCollection; FSub, FNilSub: TSub;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
  published
    property I1: Integer read FI1 write FI1;
    property I2: Integer read FI2 write FI2;
    property I3: Integer read FI3 write FI3;
    property I4: Integer read FI4 write FI4;
    property I5: Integer read FI5 write FI5;
    property I6: Integer read FI6 write FI6;
    property I7: Integer read FI7 write FI7;
    property I8: Integer read FI8 write FI8;
    property I9: Integer read FI9 write FI9;
    property I10: Integer read FI10 write FI10;
    property I11: Integer read FI11 write FI11;
    property L1: Int64 read FL1 write FL1;
    property L2: Int64 read FL2 write FL2;
    property L3: Int64 read FL3 write FL3;
    property L4: Int64 read FL4 write FL4;
    property B: Byte read FB write FB;
    property W: Word read FW write FW;
    property C1: Cardinal read FC1 write FC1;
    property C2: Cardinal read FC2 write FC2;
    property Color: TColor read FColor write FColor;
    property Flags: TFlags read FFlags write FFlags;
    property NoFlags: TFlags read FNoFlags write FNoFlags;
    property On_: Boolean read FOn write FOn;
    property Off: Boolean read FOff write FOff;
    property E1: Extended read FE1 write FE1;
    property E2: Extended read FE2 write FE2;
    property EZero: Extended read FEZero write FEZero;
    property S: string read FS write FS;
    property S255: string read FS255 write FS255;
    property S256: string read FS256 write FS256;
    property SEmpty: string read FSEmpty write FSEmpty;
    property U: string read FU write FU;
    property Wide: WideString read FWide write FWide;
    property Items: TCollection read FItems write FItems;
    property Sub: TSub read FSub write FSub;
    property NilSub: TSub read FNilSub write FNilSub;
  end;

constructor TItem.Create(ACollection: TCollection);
begin
  inherited Create(ACollection);
  FData := TMemoryStream.Create;
end;

destructor TItem.Destroy;
begin
  FData.Free;
  inherited Destroy;
end;

procedure TItem.ReadData(S: TStream);
var Size: LongWord;
begin
  Size := S.ReadDWord;
  FData.Clear;
  if Size > 0 then FData.CopyFrom(S, Size);
end;

procedure TItem.WriteData(S: TStream);
begin
  S.WriteDWord(FData.Size);
  FData.Position := 0;
  if FData.Size > 0 then S.CopyFrom(FData, FData.Size);
end;

procedure TItem.DefineProperties(Filer: TFiler);
begin
  inherited DefineProperties(Filer);
  Filer.DefineBinaryProperty('#01', @ReadData, @WriteData, True);
end;

constructor TOracle.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FItems := TCollection.Create(TItem);
  FSub := TSub.Create;
end;

destructor TOracle.Destroy;
begin
  FItems.Free;
  FSub.Free;
  inherited Destroy;
end;

procedure Fill(C: TOracle);
var It: TItem; i: Integer;
begin
  C.Name := 'Oracle1';
  C.I1 := -129; C.I2 := -128; C.I3 := 127; C.I4 := 128; C.I5 := -32769; C.I6 := -32768;
  C.I7 := 32767; C.I8 := 32768; C.I9 := Low(Integer); C.I10 := High(Integer); C.I11 := 0;
  C.L1 := Int64(1) shl 31; C.L2 := -(Int64(1) shl 31) - 1; C.L3 := High(Int64); C.L4 := 5;
  C.B := 255; C.W := 65535; C.C1 := $7FFFFFFF; C.C2 := $FFFFFFFF;
  C.Color := clBlue; C.Flags := [fA, fC]; C.NoFlags := []; C.On_ := True; C.Off := False;
  C.E1 := 1 / 3; C.E2 := -2.5; C.EZero := 0;
  C.S := 'hello'; C.S255 := StringOfChar('a', 255); C.S256 := StringOfChar('b', 256); C.SEmpty := '';
  C.U := 'caf' + #$E9;
  C.Wide := WideChar($C4) + WideChar($D6) + WideChar($DC);
  It := TItem(C.Items.Add); It.N := 1;
  It := TItem(C.Items.Add); It.N := 300;
  for i := 0 to 4 do It.FData.WriteByte(i * 51);
  C.Sub.A := 7; C.Sub.S := 'x';
end;

var C: TOracle; S: TFileStream;
begin
  RegisterClass(TOracle);
  C := TOracle.Create(nil);
  if ParamStr(1) = 'write' then
  begin
    Fill(C);
    S := TFileStream.Create(ParamStr(2), fmCreate);
    S.WriteComponent(C);
    S.Free;
  end
  else if ParamStr(1) = 'copy' then
  begin
    S := TFileStream.Create(ParamStr(2), fmOpenRead);
    S.ReadComponent(C);
    S.Free;
    S := TFileStream.Create(ParamStr(3), fmCreate);
    S.WriteComponent(C);
    S.Free;
  end
  else
    Halt(2);
  C.Free;
end.
