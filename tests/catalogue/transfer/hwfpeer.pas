{ Test peer for the export file: reads its parts with the runtime's own filer.
  "values FILE COUNT" reads COUNT values with a TReader and prints one a line
  (i number, s hex of the bytes, b TRUE/FALSE, "(" and ")" for lists);
  "components FILE COUNT" turns COUNT stored components into their text form
  and then prints how many bytes were left. }
program hwfpeer;

uses Classes, SysUtils;

function Hex(const s: string): string;
var
  i: Integer;
begin
  Result := '';
  for i := 1 to Length(s) do Result := Result + IntToHex(Ord(s[i]), 2);
end;

procedure DumpValues(const FileName: string; Count: Integer);
var
  fsm: TFileStream;
  r: TReader;
  i: Integer;
begin
  fsm := TFileStream.Create(FileName, fmOpenRead);
  try
    r := TReader.Create(fsm, 4096);
    try
      for i := 1 to Count do
        case r.NextValue of
          vaInt8, vaInt16, vaInt32: Writeln('i ', r.ReadInteger);
          vaString, vaLString: Writeln('s ', Hex(r.ReadString));
          vaFalse, vaTrue: Writeln('b ', r.ReadBoolean);
          vaList: begin r.ReadListBegin; Writeln('('); end;
          vaNull: begin r.ReadListEnd; Writeln(')'); end;
        else
          begin
            Writeln('unexpected value ', Ord(r.NextValue));
            Halt(3);
          end;
        end;
    finally
      r.Free;
    end;
  finally
    fsm.Free;
  end;
end;

procedure DumpComponents(const FileName: string; Count: Integer);
var
  fsm: TFileStream;
  text: TStringStream;
  i: Integer;
begin
  fsm := TFileStream.Create(FileName, fmOpenRead);
  try
    for i := 1 to Count do
    begin
      text := TStringStream.Create('');
      try
        ObjectBinaryToText(fsm, text);
        Write(text.DataString);
      finally
        text.Free;
      end;
    end;
    Writeln('left ', fsm.Size - fsm.Position);
  finally
    fsm.Free;
  end;
end;

begin
  if (ParamCount = 3) and (ParamStr(1) = 'values') then
    DumpValues(ParamStr(2), StrToInt(ParamStr(3)))
  else if (ParamCount = 3) and (ParamStr(1) = 'components') then
    DumpComponents(ParamStr(2), StrToInt(ParamStr(3)))
  else
  begin
    Writeln('usage: hwfpeer values|components FILE COUNT');
    Halt(2);
  end;
end.
