{ Test peer for the tagged value stream: writes a fixed table of values and a
  stored component with the runtime's own filer, or reads such a file back
  and prints what it finds, one value a line.
  Usage: filerpeer write FILE | filerpeer read FILE }
program filerpeer;

uses Classes, SysUtils;

type
  TKind = (kOne, kTwo, kThree);
  TStyleItem = (siBold, siItalic, siUnderline);
  TStyles = set of TStyleItem;

  TSampleFont = class(TPersistent)
  private
    FName: string;
    FHeight: Integer;
    FStyle: TStyles;
  published
    property Name: string read FName write FName;
    property Height: Integer read FHeight write FHeight;
    property Style: TStyles read FStyle write FStyle;
  end;

  TSampleChild = class(TComponent)
  private
    FValue: Integer;
  published
    property Value: Integer read FValue write FValue;
  end;

  TSample = class(TComponent)
  private
    FColor: Integer;
    FKind: TKind;
    FRatio: Extended;
    FBig: Int64;
    FFlag: Boolean;
    FCaption: string;
    FLong: string;
    FFont: TSampleFont;
    FData: string;
    procedure ReadData(Stream: TStream);
    procedure WriteData(Stream: TStream);
  protected
    procedure DefineProperties(Filer: TFiler); override;
    procedure GetChildren(Proc: TGetChildProc; Root: TComponent); override;
  public
    constructor Create(AOwner: TComponent); override;
    destructor Destroy; override;
  published
    property Color: Integer read FColor write FColor;
    property Kind: TKind read FKind write FKind;
    property Ratio: Extended read FRatio write FRatio;
    property Big: Int64 read FBig write FBig;
    property Flag: Boolean read FFlag write FFlag;
    property Caption: string read FCaption write FCaption;
    property Long: string read FLong write FLong;
    property Font: TSampleFont read FFont write FFont;
  end;

constructor TSample.Create(AOwner: TComponent);
begin
  inherited Create(AOwner);
  FFont := TSampleFont.Create;
end;

destructor TSample.Destroy;
begin
  FFont.Free;
  inherited Destroy;
end;

procedure TSample.ReadData(Stream: TStream);
begin
  SetLength(FData, Stream.Size);
  if Stream.Size > 0 then Stream.ReadBuffer(FData[1], Stream.Size);
end;

procedure TSample.WriteData(Stream: TStream);
begin
  if Length(FData) > 0 then Stream.WriteBuffer(FData[1], Length(FData));
end;

procedure TSample.DefineProperties(Filer: TFiler);
begin
  inherited DefineProperties(Filer);
  Filer.DefineBinaryProperty('Data', ReadData, WriteData, True);
end;

procedure TSample.GetChildren(Proc: TGetChildProc; Root: TComponent);
var
  i: Integer;
begin
  for i := 0 to ComponentCount - 1 do Proc(Components[i]);
end;

function Hex(const s: string): string;
var
  i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do Result := Result + IntToHex(Ord(s[i]), 2);
end;

function FloatText(x: Extended): string;
var
  fs: TFormatSettings;
begin
  fs := DefaultFormatSettings;
  fs.DecimalSeparator := '.';
  Result := FloatToStr(x, fs);
end;

const
  Ints: array[0..15] of Int64 = (-129, -128, -1, 0, 127, 128, 300, -32768, -32769, 32767, 32768,
    70000, 2147483647, -2147483648, 5000000000, -5000000000);
  Floats: array[0..3] of Extended = (2.5, -0.2, 1e300, 0);

procedure WriteTable(const FileName: string);
var
  fsm: TFileStream;
  w: TWriter;
  s: TSample;
  c: TSampleChild;
  i: Integer;
begin
  fsm := TFileStream.Create(FileName, fmCreate);
  try
    w := TWriter.Create(fsm, 4096);
    try
      for i := Low(Ints) to High(Ints) do w.WriteInteger(Ints[i]);
      w.WriteString('');
      w.WriteString(StringOfChar('a', 255));
      w.WriteString(StringOfChar('b', 256));
      w.WriteString('caf' + #$C3#$A9);
      w.WriteBoolean(True);
      w.WriteBoolean(False);
      w.WriteListBegin;
      w.WriteInteger(1);
      w.WriteString('x');
      w.WriteListBegin;
      w.WriteListEnd;
      w.WriteListEnd;
      for i := Low(Floats) to High(Floats) do w.WriteFloat(Floats[i]);
      w.WriteIdent('clRed');
      w.WriteIdent('nil');
      w.WriteIdent('True');
    finally
      w.Free;
    end;
    s := TSample.Create(nil);
    try
      s.Name := 'ItemFont';
      s.Color := 255;
      s.Kind := kThree;
      s.Ratio := 0.2;
      s.Big := Int64(1) shl 40;
      s.Flag := True;
      s.Caption := 'Hi';
      s.Long := StringOfChar('L', 300);
      s.Font.Name := 'Arial';
      s.Font.Height := -11;
      s.Font.Style := [siBold, siUnderline];
      s.FData := #1#0#255;
      c := TSampleChild.Create(s);
      c.Name := 'Child1';
      c.Value := 70000;
      fsm.WriteComponent(s);
    finally
      s.Free;
    end;
  finally
    fsm.Free;
  end;
end;

procedure ReadTable(const FileName: string);
var
  fsm: TFileStream;
  r: TReader;
  s: TSample;
  i: Integer;
begin
  fsm := TFileStream.Create(FileName, fmOpenRead);
  try
    r := TReader.Create(fsm, 4096);
    try
      for i := Low(Ints) to High(Ints) do Writeln('int ', r.ReadInt64);
      for i := 1 to 4 do Writeln('str ', Hex(r.ReadString));
      Writeln('bool ', r.ReadBoolean);
      Writeln('bool ', r.ReadBoolean);
      r.ReadListBegin;
      Writeln('list');
      Writeln('int ', r.ReadInteger);
      Writeln('str ', Hex(r.ReadString));
      r.ReadListBegin;
      Writeln('list end ', r.EndOfList);
      r.ReadListEnd;
      Writeln('list end ', r.EndOfList);
      r.ReadListEnd;
      for i := Low(Floats) to High(Floats) do Writeln('float ', FloatText(r.ReadFloat));
      for i := 1 to 3 do Writeln('ident ', r.ReadIdent);
    finally
      r.Free;
    end;
    s := TSample(fsm.ReadComponent(nil));
    try
      Writeln('component ', s.ClassName, ' ', s.Name);
      Writeln('Color ', s.Color);
      Writeln('Kind ', Ord(s.Kind));
      Writeln('Ratio ', FloatText(s.Ratio));
      Writeln('Big ', s.Big);
      Writeln('Flag ', s.Flag);
      Writeln('Caption ', s.Caption);
      Writeln('Long ', Length(s.Long), ' ', Copy(s.Long, 1, 3));
      Writeln('Font ', s.Font.Name, ' ', s.Font.Height, ' ', siBold in s.Font.Style, ' ',
        siItalic in s.Font.Style, ' ', siUnderline in s.Font.Style);
      Writeln('Data ', Hex(s.FData));
      for i := 0 to s.ComponentCount - 1 do
        Writeln('child ', s.Components[i].ClassName, ' ', s.Components[i].Name, ' ',
          TSampleChild(s.Components[i]).Value);
    finally
      s.Free;
    end;
  finally
    fsm.Free;
  end;
end;

begin
  RegisterClasses([TSample, TSampleChild]);
  if (ParamCount = 2) and (ParamStr(1) = 'write') then
    WriteTable(ParamStr(2))
  else if (ParamCount = 2) and (ParamStr(1) = 'read') then
    ReadTable(ParamStr(2))
  else
  begin
    Writeln('usage: filerpeer write|read FILE');
    Halt(2);
  end;
end.
