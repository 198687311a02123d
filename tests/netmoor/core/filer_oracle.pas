{ Reference for the component-stream form: writes a component with known
  values (write FILE) or reads one and prints its properties (read FILE). }
program filer_oracle;
{$mode objfpc}{$H+}
uses SysUtils, Classes, TypInfo;
type
  TFlag = (fA, fB, fC, fD);
  TFlags = set of TFlag;
  TOracle = class(TComponent)
  private
    FI8, FI16, FI32: Integer; FCard: Cardinal; FBig, FNeg: Int64;
    FExt: Extended; FStr, FLong: string; FFlags: TFlags; FOn: Boolean;
  published
    property I8: Integer read FI8 write FI8;
    property I16: Integer read FI16 write FI16;
    property I32: Integer read FI32 write FI32;
    property Card: Cardinal read FCard write FCard;
    property Big: Int64 read FBig write FBig;
    property Neg: Int64 read FNeg write FNeg;
    property Ext: Extended read FExt write FExt;
    property Str: string read FStr write FStr;
    property Long: string read FLong write FLong;
    property Flags: TFlags read FFlags write FFlags;
    property On_: Boolean read FOn write FOn;
  end;

procedure Print(C: TOracle);
var B: array[0..9] of Byte; i: Integer; f: TFlag; s: string;
begin
  WriteLn('I8=', C.I8);
  WriteLn('I16=', C.I16);
  WriteLn('I32=', C.I32);
  WriteLn('Card=', C.Card);
  WriteLn('Big=', C.Big);
  WriteLn('Neg=', C.Neg);
  Move(C.FExt, B, 10);
  s := '';
  for i := 0 to 9 do s := s + IntToHex(B[i], 2);
  WriteLn('Ext=', s);
  WriteLn('Str=', C.Str);
  WriteLn('Long=', Length(C.Long), ':', Copy(C.Long, 1, 3));
  s := '';
  for f := Low(TFlag) to High(TFlag) do
    if f in C.Flags then s := s + GetEnumName(TypeInfo(TFlag), Ord(f)) + ' ';
  WriteLn('Flags=', s);
  WriteLn('On=', C.On_);
end;

var C: TOracle; S: TFileStream;
begin
  RegisterClass(TOracle);
  C := TOracle.Create(nil);
  if ParamStr(1) = 'write' then
  begin
    C.Name := 'Oracle1';
    C.I8 := -128; C.I16 := 32767; C.I32 := -32769; C.Card := $FFFFFFFF;
    C.Big := Int64(1) shl 40; C.Neg := -(Int64(1) shl 31) - 1;
    C.Ext := 1.5; C.Str := 'hello'; C.Long := StringOfChar('x', 300);
    C.Flags := [fA, fC]; C.On_ := True;
    S := TFileStream.Create(ParamStr(2), fmCreate);
    S.WriteComponent(C);
  end
  else
  begin
    S := TFileStream.Create(ParamStr(2), fmOpenRead);
    S.ReadComponent(C);
    Print(C);
  end;
  S.Free;
  C.Free;
end.
