object Form1: TForm1
  Left = 230
  Top = 140
  Width = 277
  Height = 304
  BorderStyle = bsSizeToolWin
  Caption = 'FIWO'
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  PixelsPerInch = 96
  TextHeight = 13
  OnClose = FormClose
  object Edit1: TEdit
    Left = 0
    Top = 248
    Width = 185
    Height = 20
    Anchors = [akLeft, akRight, akBottom]
    AccessibleName = 'Message'
    TabOrder = 0
    OnKeyUp = Edit1KeyUp
  end
  object Button2: TButton
    Left = 192
    Top = 248
    Width = 75
    Height = 20
    Anchors = [akRight, akBottom]
    Caption = 'Poslat'
    Default = False
    TabOrder = 1
    OnClick = Button2Click
  end
  object GroupBox1: TGroupBox
    Left = 0
    Top = 0
    Width = 265
    Height = 41
    Anchors = [akLeft, akTop, akRight]
    Caption = 'Status'
    TabOrder = 3
  end
  object CheckBox1: TCheckBox
    Left = 80
    Top = 16
    Width = 97
    Height = 17
    Anchors = [akLeft, akTop, akRight]
    Caption = 'Offline'
    AllowGrayed = False
    Checked = False
    TabOrder = 2
    OnClick = CheckBox1Click
  end
  object ListBox1: TListBox
    Left = 0
    Top = 48
    Width = 265
    Height = 193
    Anchors = [akLeft, akTop, akRight, akBottom]
    AccessibleName = 'Conversation'
    ItemHeight = 13
    Sorted = False
    TabOrder = 4
  end
  object Timer1: TTimer
    Interval = 500
    Enabled = True
    OnTimer = Timer1Timer
  end
end
