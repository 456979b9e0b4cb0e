{ Prints Format results for a table of cases, one line per case: the result
  text, or "!" and the exception class. Each input line is the format and its
  arguments separated by tabs; an argument is a type letter, ":" and the value:
  i Integer, I Int64, d Double (passed as Extended), s string, c Char,
  b Boolean (0/1), p nil pointer. }
program format_peer;
{$mode delphi}
{$H+}
uses SysUtils;

const
  MaxArgs = 8;

var
  Line, Fmt, Field, Kind, Value: string;
  InFile: Text;
  Args: array of TVarRec;
  Ints: array[0..MaxArgs - 1] of Int64;
  Exts: array[0..MaxArgs - 1] of Extended;
  Strs: array[0..MaxArgs - 1] of AnsiString;
  N, P, Code: Integer;
  D: Double;

function NextField(var S: string; out F: string): Boolean;
var
  T: Integer;
begin
  Result := S <> '';
  if not Result then Exit;
  T := Pos(#9, S);
  if T = 0 then
  begin
    F := S;
    S := '';
  end
  else
  begin
    F := Copy(S, 1, T - 1);
    Delete(S, 1, T);
  end;
end;

begin
  Assign(InFile, ParamStr(1));
  Reset(InFile);
  while not Eof(InFile) do
  begin
    ReadLn(InFile, Line);
    if (Line = '') or (Line[1] = '#') then Continue;
    P := Pos(#9, Line);
    if P = 0 then
    begin
      Fmt := Line;
      Line := '';
    end
    else
    begin
      Fmt := Copy(Line, 1, P - 1);
      Delete(Line, 1, P);
    end;
    SetLength(Args, 0);
    N := 0;
    while NextField(Line, Field) do
    begin
      Kind := Copy(Field, 1, 1);
      Value := Copy(Field, 3, Length(Field));
      SetLength(Args, N + 1);
      case Kind[1] of
        'i': begin Args[N].VType := vtInteger; Args[N].VInteger := StrToInt(Value); end;
        'I': begin Ints[N] := StrToInt64(Value); Args[N].VType := vtInt64; Args[N].VInt64 := @Ints[N]; end;
        'd': begin Val(Value, D, Code); if Code <> 0 then D := 0; Exts[N] := D; Args[N].VType := vtExtended; Args[N].VExtended := @Exts[N]; end;
        's': begin Strs[N] := Value; Args[N].VType := vtAnsiString; Args[N].VAnsiString := Pointer(Strs[N]); end;
        'c': begin Args[N].VType := vtChar; Args[N].VChar := Value[1]; end;
        'b': begin Args[N].VType := vtBoolean; Args[N].VBoolean := Value = '1'; end;
        'p': begin Args[N].VType := vtPointer; Args[N].VPointer := nil; end;
      end;
      Inc(N);
    end;
    try
      WriteLn(Format(Fmt, Args));
    except
      on E: Exception do WriteLn('!', E.ClassName);
    end;
  end;
  Close(InFile);
end.
