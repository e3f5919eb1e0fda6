// The engine's script texts that the simulator recognises byte for byte.  Each is the text a
// driver sends, with printf holes (%d, %s; "%%" for one "%") where names and numbers go.
#pragma once

namespace enginesim::templates {

// Creates a result object and answers its name; %d is the slot count (markers + 10).
inline constexpr const char* kCreateObject =
    R"T(_i:=rand()*1000*rand()*1000;{!|?_z:='o'+form(_i,-7,0,'00');var_pres(_z,@)<>-1|!_i+=1!};_f:=_z+':=obj_new(%d);'+_z;_t:=($_f)();_t[2]:='_t:=var_pres(\'[\'+$_a+\']\','+_z+');{?_t<0|_t=0||\'NULL\'|?_t=2||_s:='+_z+'[_a];_c:=\'\\\'\';_r:=_c;{!|?_s*_c|!_r+=((_s*_c)+_s)+_c;_s:=(_s*_c)-_s!};_r+=_s+_c;_r|?_t=4||\'to_date(\\\'\'+$('+_z+'[_a])+\'\\\')\'|?_t=5||\'to_time(\\\'\'+('+_z+'[_a])$3+\'\\\')\'||'+_z+'[_a]?}';_t[2]:=$_t[2];_t[3]:='{?var_pres(\'_a\')=118||'+_z+'[1]:=_a;_fldno:=_a.fld_num();_w:=form(_fldno,3,0);{!_i:=1.._fldno|!_w:=_w+form(_a.fld_acr(_i),8,0);_t:=var_pres(_a.fld_acr(_i),_a);{?_t=27||_s:=_a[_i];_a[_i]:=255*\'a\';_w+=form(+_a[_i],3,0);_a[_i]:=_s|?_t=26||_w+=form(-2,3,0)|? _t=21||_w+=form(-8,3,0)|? _t=29 ||_w+=form(-9,3,0)|?_t=22||_w+=form(-5,3,0)|?_t=32||_w+=form(-5,3,0)|?_t=20||_w+=form(-6,3,0)|?_t=33||_w+=form(-10,3,0)|?(_t=36)||_w+=form(-11,3,0)|?_t=38||_w+=form(-12,3,0)|?_t=39||_w+=form(-13,3,0)|?_t=40||_w+=form(-14,3,0)||_w+=form(-1,3,0)?}!};'+_z+'[4]:=_w;_a|?var_pres(\'_a\')=2||'+_z+'[4]:=_a||'+_z+'[1]:=~~;_w:=\'E\';{?var_pres(\'sql_err\',@)=81||_i:=1;{!|?_e:=sql_err(_i);(+_e>0)&((+_e)+(+_w)<1024-10)|!_w+=$(+_e)+\';\'+_e;_i:=_i+1!};errno?};'+_z+'[4]:=_w?}';_t[3]:=$_t[3];_z)T";

// One chunk of the field-rights question: table name (escaped), first and last field number.
inline constexpr const char* kFieldRights =
    R"T(_a:='%s';_b:=%d;_c:=%d;{?var_pres(_a,@)=118||_u:={?(username*'~')||((username*'~')-1)+username||10+username?};_t:=($(_a))(_a);_r:='';_n:={?(_t.fld_num-1)>_c||_c||_t.fld_num-1?};{!_i:=_b.._n|!_f:=_t.fld_acr(_i);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='5'+form(_f,8)|?~_t.tab_read||_r+='7'+form(_f,8)|?_t.fld_read(_f)||_r+='1'+form(_f,8)||_r+='2'+form(_f,8)?}!};{?_n<_c||_f:=_t.fld_acr(_n+1);_y:=var_pres(_f,_t);{?(_y<>20)&(_y<>21)&(_y<>22)&(_y<>23)&(_y<>26)&(_y<>27)&(_y<>29)&(_y<>30)&(_y<>32)&(_y<>33)&(_y<>38)&(_y<>39)&(_y<>40)&(_y<>36)||_r+='6'+form(_f,8)|?~_t.tab_read||_r+='8'+form(_f,8)|?_t.fld_read(_f)||_r+='3'+form(_f,8)||_r+='4'+form(_f,8)?}?};_r||'0'?})T";

// The output-items function, written between two double quotes and called with the object,
// the starting text and the slot numbers.
inline constexpr const char* kOutputFunction =
    R"T({!_L:=3.._|?_I:=_[_L];_T:=var_pres('['+$_I+']',_a);{?_T<0||_D:='';_b+='0'|?_T=0||_D:='';_b+='1'|?_T=1||_D:=form(_a[_I],,,'0.');_b+='2'|?_T=2||_D:=_a[_I];_b+='3'|?_T=4||_D:=$(_a[_I]);_b+='4'|?_T=5||_D:=(_a[_I])$3;_b+='5'||_D:='';_b+='6'?};_b+=$(+_D)+';';_N:=(+_b)+(+_D);{?_N>=1024||0|?_N>(1024-64)||_b+=_D;0||_b+=_D;1?}!};_b)T";

// The head of an uploaded script: drops an old result and clears the description.
inline constexpr const char* kUploadHead =
    R"T({?var_pres('[1]',_a)>116||obj_del(_a[1])?};_a[4]:=form(0,3,0);)T";
// The lock wait that an execute upload sets after the head.
inline constexpr const char* kUploadLockWait =
    R"T(lock_tim({?(var_pres('ODBCInfo',@)>116)&(var_pres('lock_tim',ODBCInfo)=1)||ODBCInfo.lock_tim||20?});)T";

inline constexpr const char* kPing = "time;''";
inline constexpr const char* kDropSlot = "{?var_pres('[%d]',_a)>116||obj_del(_a[%d])?};";
inline constexpr const char* kReadRows = "%s[1].readfstr(%d,%d,%d,%d)";
inline constexpr const char* kResultSize = "%s[1].size";
inline constexpr const char* kDescriptionPiece = "%d+(%d-%s[4])";
inline constexpr const char* kCloseResult =
    "{?(var_pres('%s',@)>116)&(var_pres('[1]',%s)>116)||obj_del(%s[1])?};0";
inline constexpr const char* kResetObject =
    "_v:=var_pres('%s',@);{?_v>116||obj_del(%s)?};{?var_pres('%s',@)<>-1||&%s?};0";
inline constexpr const char* kSlotWhole = "%s[%d]";
// The description of a compiled procedure's statement: its first piece behind the call of
// slot 6, and the next pieces; the object is released when nothing follows.
inline constexpr const char* kDescribeFirst = "_w:=%d+_a[4];{?(%%(%d-_a[4]))=0||&%s?};_w";
inline constexpr const char* kDescribeNext = "_w:=%d+(%d-_a[4]);{?(%%(%d-_a[4]))=0||&%s?};_w";
inline constexpr const char* kSlotFirstHalf = "512+%s[%d]";
inline constexpr const char* kSlotSecondHalf = "512-%s[%d]";

} // namespace enginesim::templates
