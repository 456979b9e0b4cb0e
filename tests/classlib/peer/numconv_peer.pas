{ Reads requests "op|arg|..." from standard input, one a line, and prints one
  result line for each, through the runtime's own conversion routines. }
program numconv_peer;
{$mode delphi}
{$H+}
uses SysUtils;

function Fields(const Line: string; out A: array of string): Integer;
var I, P: Integer; S: string;
begin
  Result := 0; S := Line;
  while Result <= High(A) do
  begin
    P := Pos('|', S);
    if P = 0 then begin A[Result] := S; Inc(Result); Exit; end;
    A[Result] := Copy(S, 1, P - 1); Inc(Result);
    Delete(S, 1, P);
  end;
end;

function BitsToDouble(const Hex: string): Double;
var Q: Int64;
begin
  Q := StrToInt64('$' + Hex);
  Move(Q, Result, 8);
end;

function Stamp(V: TDateTime): string;
begin
  Result := FormatDateTime('yyyy-mm-dd hh:nn:ss.zzz', V);
end;

var
  Line, Res: string;
  A: array[0..5] of string;
  I32: LongInt; I64: Int64; D: Double; C: Currency; DT: TDateTime;
  Y, M, Dd, H, N, S, Ms: Word;
begin
  FormatSettings.DecimalSeparator := '.';
  FormatSettings.ThousandSeparator := ',';
  FormatSettings.DateSeparator := '-';
  FormatSettings.TimeSeparator := ':';
  FormatSettings.ShortDateFormat := 'yyyy/mm/dd';
  FormatSettings.LongDateFormat := 'dddd, mmmm d, yyyy';
  FormatSettings.ShortTimeFormat := 'hh:nn';
  FormatSettings.LongTimeFormat := 'hh:nn:ss';
  FormatSettings.TimeAMString := 'AM';
  FormatSettings.TimePMString := 'PM';
  FormatSettings.TwoDigitYearCenturyWindow := 50;
  while not Eof(Input) do
  begin
    ReadLn(Line);
    if Line = '' then Continue;
    Fields(Line, A);
    Res := '?';
    if A[0] = 'int' then
    begin
      if TryStrToInt(A[1], I32) then Res := 'ok ' + IntToStr(I32) else Res := 'fail';
    end
    else if A[0] = 'int64' then
    begin
      if TryStrToInt64(A[1], I64) then Res := 'ok ' + IntToStr(I64) else Res := 'fail';
    end
    else if A[0] = 'hex' then
      Res := IntToHex(StrToInt64(A[1]), StrToInt(A[2]))
    else if A[0] = 'float' then
    begin
      if TryStrToFloat(A[1], D) then Res := 'ok ' + FloatToStr(D) else Res := 'fail';
    end
    else if A[0] = 'fmt' then
      Res := FloatToStr(BitsToDouble(A[1]))
    else if A[0] = 'curr' then
    begin
      if TryStrToCurr(A[1], C) then Res := 'ok ' + CurrToStr(C) else Res := 'fail';
    end
    else if A[0] = 'enc' then
    begin
      if TryEncodeDate(StrToInt(A[1]), StrToInt(A[2]), StrToInt(A[3]), DT) then
        Res := 'ok ' + FloatToStr(DT)
      else Res := 'fail';
    end
    else if A[0] = 'enct' then
    begin
      if TryEncodeTime(StrToInt(A[1]), StrToInt(A[2]), StrToInt(A[3]), StrToInt(A[4]), DT) then
        Res := 'ok ' + IntToStr(Round(DT * MSecsPerDay))
      else Res := 'fail';
    end
    else if A[0] = 'dec' then
    begin
      D := BitsToDouble(A[1]);
      DecodeDate(D, Y, M, Dd);
      DecodeTime(D, H, N, S, Ms);
      Res := Format('%d %d %d %d %d %d %d %d', [Y, M, Dd, H, N, S, Ms, DayOfWeek(D)]);
    end
    else if A[0] = 'fdt' then
      Res := FormatDateTime(A[1], BitsToDouble(A[2]))
    else if A[0] = 'sdate' then
    begin
      if TryStrToDate(A[1], DT) then Res := 'ok ' + Stamp(DT) else Res := 'fail';
    end
    else if A[0] = 'stime' then
    begin
      if TryStrToTime(A[1], DT) then Res := 'ok ' + Stamp(DT) else Res := 'fail';
    end
    else if A[0] = 'sdt' then
    begin
      if TryStrToDateTime(A[1], DT) then Res := 'ok ' + Stamp(DT) else Res := 'fail';
    end;
    WriteLn(Res);
  end;
end.
